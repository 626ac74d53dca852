#pragma once

#include <string>
#include <string_view>
#include <vector>

// Header lines of outgoing mail: 7-bit, folded before a blank so that lines stay within 76
// characters wherever a blank allows it (RFC 5322 asks for 78). Text that is not plain ASCII goes
// in RFC 2047 encoded words. A line ends without CR LF; the message writer adds it.

// `value` with every CR, LF and NUL made a blank: text from outside (a model, an incoming mail)
// can never start a header or a part of its own. The header writers below apply it themselves.
std::string header_single_line(std::string_view value);

// A header of free text (Subject). It is written as encoded words when it is not plain ASCII,
// when it holds "=?" (a reader would decode it), or when a word is too long to fold.
std::string text_header(std::string_view name, std::string_view value);

// An address header (To, Cc, Bcc) from a list split at the commas outside quotes, angle brackets
// and comments: no empty entries, a display name that is not plain ASCII as encoded words, one
// with a special character as a quoted string, the rest as typed.
std::string address_header(std::string_view name, std::string_view list);

// The addresses address_header writes for `list`, as they read before any encoding: CR, LF and NUL
// made blanks, split at the commas outside quotes, angle brackets and comments, trimmed, no empty
// entries.
std::vector<std::string> address_list_entries(std::string_view list);
