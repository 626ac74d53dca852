#pragma once

#include "base/result.hpp"
#include "mail/gmail/client.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// Each Gmail tool's one request, made from the call's arguments, which a catalogue row names as its
// `gmail_request`. Strings are trimmed and every thread id checked as one that shapes a Gmail path;
// an argument that cannot make the request is the call's error, and nothing is sent.
Result<GmailCall> gmail_search_threads_request(const nlohmann::json& arguments);
Result<GmailCall> gmail_get_thread_request(const nlohmann::json& arguments);
Result<GmailCall> gmail_list_labels_request(const nlohmann::json& arguments);
Result<GmailCall> gmail_create_draft_request(const nlohmann::json& arguments);
Result<GmailCall> gmail_label_thread_request(const nlohmann::json& arguments);
Result<GmailCall> gmail_archive_thread_request(const nlohmann::json& arguments);
Result<GmailCall> gmail_mark_thread_read_request(const nlohmann::json& arguments);
Result<GmailCall> gmail_trash_thread_request(const nlohmann::json& arguments);

// The draft as Gmail's `raw`, unpadded base64url of a 7-bit message: CR LF lines, To, Subject, Cc
// and Bcc (the last two only when given) folded and encoded, the body a quoted-printable UTF-8
// text part.
std::string build_plain_text_draft(const std::vector<std::string>& to, const std::vector<std::string>& cc,
    const std::vector<std::string>& bcc, std::string_view subject, std::string_view body);
