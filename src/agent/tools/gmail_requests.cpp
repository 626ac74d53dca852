/*
 * Turns the JSON arguments of Gmail tool calls into GmailCall values; nothing is sent from here.
 * The builders read their fields through shared helpers that trim strings and reject missing ones,
 * and the first failing check becomes the returned Error. Thread ids are checked against
 * gmail_thread_path before a call is built with them, and request bodies are serialized by one
 * helper. No state is kept between calls, so the builders can run in any order.
 */
#include "agent/tools/gmail_requests.hpp"

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/quoted_printable.hpp"
#include "base/text.hpp"
#include "mail/mime/outgoing_header.hpp"

#include <algorithm>
#include <limits>

using nlohmann::json;

namespace {

constexpr std::int64_t default_max_results = 10;

// Gives a null value for a missing key or for arguments that are no object, so callers need only
// test the type they want. The reference otherwise points into `arguments` and is valid only as
// long as that is.
const json& member(const json& arguments, std::string_view key)
{
    static const json absent;
    if (!arguments.is_object())
        return absent;
    auto found = arguments.find(key);
    return found == arguments.end() ? absent : *found;
}

// A string of white space, a number and an absent key all give the same error; "  abc " comes back
// as "abc".
Result<std::string> required_string_arg(const json& arguments, std::string_view key)
{
    const auto& value = member(arguments, key);
    if (value.is_string()) {
        auto trimmed = trim_white_space(value.get_ref<const std::string&>());
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return Error { "Missing required field: " + std::string(key) };
}

// Entries that are not strings or are blank are dropped without an error, while order and
// duplicates stay: [" a ", 7, "", "a"] gives "a", "a".
std::vector<std::string> collect_trimmed_strings(const json& items)
{
    std::vector<std::string> texts;
    for (const auto& item : items) {
        if (!item.is_string())
            continue;
        auto trimmed = trim_white_space(item.get_ref<const std::string&>());
        if (!trimmed.empty())
            texts.emplace_back(trimmed);
    }
    return texts;
}

// The emptiness test comes after the filtering, so [" "] fails as an empty array just as [] does.
Result<std::vector<std::string>> required_string_list_arg(const json& arguments, std::string_view key)
{
    const auto& value = member(arguments, key);
    if (!value.is_array())
        return Error { "Missing required array: " + std::string(key) };
    auto texts = collect_trimmed_strings(value);
    if (texts.empty())
        return Error { "Required array is empty: " + std::string(key) };
    return texts;
}

std::vector<std::string> optional_string_list_arg(const json& arguments, std::string_view key)
{
    const auto& value = member(arguments, key);
    return value.is_array() ? collect_trimmed_strings(value) : std::vector<std::string> {};
}

// A whole number that fits a signed 64-bit one, clamped to 1–25; 10 for anything else.
std::int64_t max_results_arg(const json& arguments)
{
    const auto& value = member(arguments, "maxResults");
    std::int64_t count = default_max_results;
    // Tested first because is_number_integer is true for unsigned values too, and a value above
    // the signed maximum would not survive the conversion. So 40 becomes 25, 0 and -3 become 1,
    // while 2^63 and 7.5 keep the default of 10.
    if (value.is_number_unsigned()) {
        auto unsigned_count = value.get<std::uint64_t>();
        if (unsigned_count <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            count = static_cast<std::int64_t>(unsigned_count);
    } else if (value.is_number_integer()) {
        count = value.get<std::int64_t>();
    }
    return std::clamp<std::int64_t>(count, 1, 25);
}

// A required thread id: trimmed, then checked, as every id that shapes a Gmail path.
Result<std::string> thread_id_arg(const json& arguments)
{
    auto thread_id = required_string_arg(arguments, "threadId");
    if (!thread_id)
        return thread_id;
    // The path is built only to learn whether the id is acceptable, then discarded; the id itself
    // is what callers pass on.
    if (auto path = gmail_thread_path(*thread_id); !path)
        return path.error();
    return thread_id;
}

// Gmail applies TRASH and SPAM like any label, which would trash or hide a thread through a tool
// that needs neither the trash capability nor, in "auto", an approval.
bool is_trash_or_spam(std::string_view label)
{
    auto trimmed = trim_white_space(label);
    return equals_ascii_ignoring_case(trimmed, "TRASH") || equals_ascii_ignoring_case(trimmed, "SPAM");
}

std::string joined(const std::vector<std::string>& addresses)
{
    std::string list;
    for (const auto& address : addresses) {
        if (!list.empty())
            list += ", ";
        list += address;
    }
    return list;
}

// Invalid UTF-8 in a string is replaced with U+FFFD; the default handler would throw instead.
std::string compact(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// With "INBOX" the body is {"removeLabelIds":["INBOX"]}.
Result<GmailCall> remove_label_call(const json& arguments, std::string_view label)
{
    auto thread_id = thread_id_arg(arguments);
    if (!thread_id)
        return thread_id.error();
    return modify_thread_call(*thread_id, compact(json { { "removeLabelIds", json::array({ label }) } }));
}

}

// Assembles header lines ending in CRLF, an empty line and the encoded body, then encodes the
// whole message as base64url, the form Gmail takes in `raw`. Cc and Bcc are left out when empty,
// but To is written regardless, so the caller must supply a recipient.
std::string build_plain_text_draft(const std::vector<std::string>& to, const std::vector<std::string>& cc,
    const std::vector<std::string>& bcc, std::string_view subject, std::string_view body)
{
    std::string text = address_header("To", joined(to)) + "\r\n";
    // A line break inside a header value could begin another header, so the subject is put through
    // header_single_line before it is trimmed.
    text += text_header("Subject", trim_white_space(header_single_line(subject))) + "\r\n";
    if (!cc.empty())
        text += address_header("Cc", joined(cc)) + "\r\n";
    if (!bcc.empty())
        text += address_header("Bcc", joined(bcc)) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=\"UTF-8\"\r\n";
    text += "Content-Transfer-Encoding: quoted-printable\r\n";
    // This empty line ends the headers; without it the body would be parsed as more of them.
    text += "\r\n";
    text += quoted_printable_encode(body);
    return base64url_encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<GmailCall> gmail_search_threads_request(const json& arguments)
{
    auto query = required_string_arg(arguments, "query");
    if (!query)
        return query.error();
    return list_threads_call(*query, max_results_arg(arguments));
}

Result<GmailCall> gmail_get_thread_request(const json& arguments)
{
    auto thread_id = thread_id_arg(arguments);
    if (!thread_id)
        return thread_id.error();
    return get_thread_call(*thread_id);
}

// No argument is read, so no input can make this one fail.
Result<GmailCall> gmail_list_labels_request(const json&)
{
    return list_labels_call();
}

// Required fields are checked in the order to, subject, body, which decides the error reported
// when several are missing.
Result<GmailCall> gmail_create_draft_request(const json& arguments)
{
    auto to = required_string_list_arg(arguments, "to");
    if (!to)
        return to.error();
    auto cc = optional_string_list_arg(arguments, "cc");
    auto bcc = optional_string_list_arg(arguments, "bcc");
    auto subject = required_string_arg(arguments, "subject");
    if (!subject)
        return subject.error();
    auto body = required_string_arg(arguments, "body");
    if (!body)
        return body.error();
    json message { { "raw", build_plain_text_draft(*to, cc, bcc, *subject, *body) } };
    // Optional: a value that is absent, blank or not a string leaves the draft outside any thread.
    // A non-blank id that fails the path check fails the whole draft, although here it travels in
    // the body.
    const auto& thread_id = member(arguments, "threadId");
    if (thread_id.is_string()) {
        auto trimmed = std::string(trim_white_space(thread_id.get_ref<const std::string&>()));
        if (!trimmed.empty()) {
            if (auto path = gmail_thread_path(trimmed); !path)
                return path.error();
            message["threadId"] = trimmed;
        }
    }
    return create_draft_call(compact(json { { "message", std::move(message) } }));
}

Result<GmailCall> gmail_label_thread_request(const json& arguments)
{
    auto thread_id = thread_id_arg(arguments);
    if (!thread_id)
        return thread_id.error();
    auto labels = required_string_list_arg(arguments, "labelIds");
    if (!labels)
        return labels.error();
    // One match refuses the whole call: ["Label_1", "trash"] adds neither label.
    if (std::any_of(labels->begin(), labels->end(), is_trash_or_spam))
        return Error { "Labels TRASH and SPAM cannot be applied with this tool." };
    return modify_thread_call(*thread_id, compact(json { { "addLabelIds", *labels } }));
}

// Gmail archives a thread by taking it out of the inbox; its other labels stay.
Result<GmailCall> gmail_archive_thread_request(const json& arguments)
{
    return remove_label_call(arguments, "INBOX");
}

// Gmail has no separate read flag: a message is read when it lacks this label.
Result<GmailCall> gmail_mark_thread_read_request(const json& arguments)
{
    return remove_label_call(arguments, "UNREAD");
}

// Trashing has its own call instead of going through the label change, which refuses TRASH.
Result<GmailCall> gmail_trash_thread_request(const json& arguments)
{
    auto thread_id = thread_id_arg(arguments);
    if (!thread_id)
        return thread_id.error();
    return trash_thread_call(*thread_id);
}
