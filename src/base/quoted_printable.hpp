#pragma once

#include <string>
#include <string_view>

// Quoted-printable (RFC 2045) for text parts of outgoing mail, charset UTF-8. `text` may end its
// lines with CR LF, LF or CR; the result's line ends are CR LF. Encoded lines hold at most 76
// characters, and a soft break never cuts an =XX group nor spreads one character's bytes over two
// lines. Trailing blanks are encoded (relays strip them), and so are a line's leading "." and the
// "F" of a leading "From " (relays dot-stuff the one and quote the other). Ill-formed UTF-8 is
// written as U+FFFD.
std::string quoted_printable_encode(std::string_view text);
