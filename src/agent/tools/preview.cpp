#include "agent/tools/preview.hpp"

#include "agent/records/json_members.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/tool_call_check.hpp"
#include "base/text.hpp"
#include "mail/mime/outgoing_header.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Text = std::optional<std::string>;
using nlohmann::json;

// What the output of a Gmail thread read tells about the thread. Present only when the output has a
// non-empty `messages` array; its values are taken as they are (each may be missing).
struct ThreadFacts {
    Text thread_id;
    Text subject;
    Text from;
    Text snippet;
};

const json* member(const json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

Text string_member(const json& object, std::string_view key)
{
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

Text find_header_ignore_case(const json* headers, std::string_view name)
{
    if (headers == nullptr || !headers->is_array())
        return std::nullopt;
    for (const auto& header : *headers) {
        Text header_name = string_member(header, "name");
        Text value = string_member(header, "value");
        if (header_name && value && equals_ascii_ignoring_case(*header_name, name))
            return value;
    }
    return std::nullopt;
}

std::optional<ThreadFacts> thread_facts(const json& output)
{
    const json* messages = member(output, "messages");
    if (messages == nullptr || !messages->is_array() || messages->empty())
        return std::nullopt;
    const json& first = messages->front();
    ThreadFacts facts;
    facts.thread_id = string_member(output, "id");
    if (!facts.thread_id)
        facts.thread_id = string_member(first, "threadId");
    const json* payload = member(first, "payload");
    const json* headers = payload == nullptr ? nullptr : member(*payload, "headers");
    facts.subject = find_header_ignore_case(headers, "Subject");
    facts.from = find_header_ignore_case(headers, "From");
    facts.snippet = string_member(first, "snippet");
    if (!facts.snippet)
        facts.snippet = string_member(output, "snippet");
    return facts;
}

std::optional<std::size_t> count_of(const json& output, std::string_view key)
{
    const json* value = member(output, key);
    if (value == nullptr || !value->is_array())
        return std::nullopt;
    return value->size();
}

Text count_text(std::optional<std::size_t> count, std::string_view noun)
{
    if (!count)
        return std::nullopt;
    return std::to_string(*count) + " " + std::string(noun) + (*count == 1 ? "" : "s");
}

bool is_blank(const Text& value)
{
    return !value || trim_white_space(*value).empty();
}

Text join_with_bullet(const Text& first, const Text& second)
{
    Text joined;
    for (const Text* value : { &first, &second }) {
        if (is_blank(*value))
            continue;
        joined = joined ? *joined + " \u2022 " + **value : **value;
    }
    return joined;
}

// The texts of the list `key`, trimmed, blank ones left out, joined by commas; absent when none
// is left.
Text joined_list_member(const json& arguments, std::string_view key)
{
    const json* list = member(arguments, key);
    if (list == nullptr || !list->is_array())
        return std::nullopt;
    std::string joined;
    for (const auto& entry : *list) {
        if (!entry.is_string())
            continue;
        std::string_view text = trim_white_space(entry.get_ref<const std::string&>());
        if (text.empty())
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += text;
    }
    if (joined.empty())
        return std::nullopt;
    return joined;
}

Text format_tool_sender(const json& arguments)
{
    Text name = trimmed_member(arguments, "sender");
    if (!name)
        name = trimmed_member(arguments, "senderName");
    Text address = trimmed_member(arguments, "senderEmail");
    if (name && address)
        return *name + " <" + *address + ">";
    return address ? address : name;
}

std::string short_thread_id(std::string_view thread_id)
{
    if (count_scalars(thread_id) <= 10)
        return std::string(thread_id);
    return std::string(first_scalars(thread_id, 10)) + "...";
}

Text thread_text(const Text& thread_id)
{
    if (!thread_id)
        return std::nullopt;
    return "Thread " + short_thread_id(*thread_id);
}

std::string_view strip_ends(std::string_view text, std::string_view characters)
{
    while (!text.empty() && characters.find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (!text.empty() && characters.find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

// The address inside "Name <address>", else the first word holding an at sign; a candidate from the
// brackets that is no address is not replaced by a word, so "<nobody> x@y.z" has none.
Text sender_email(const std::string& sender)
{
    std::string candidate;
    if (auto open = sender.find('<'); open != std::string::npos) {
        std::string_view inside = std::string_view(sender).substr(open + 1);
        inside = inside.substr(0, inside.find('<'));
        candidate = std::string(inside.substr(0, inside.find('>')));
    } else {
        std::string words = collapse_white_space(sender);
        std::size_t begin = 0;
        while (begin < words.size()) {
            std::size_t end = words.find(' ', begin);
            std::string_view word = std::string_view(words).substr(begin, end - begin);
            if (word.find('@') != std::string_view::npos) {
                candidate = std::string(word);
                break;
            }
            begin = end == std::string::npos ? words.size() : end + 1;
        }
    }
    std::string_view address = strip_ends(trim_white_space(candidate), "\"'(),<>");
    if (address.find('@') == std::string_view::npos)
        return std::nullopt;
    return std::string(address);
}

Text sender_domain(const Text& email)
{
    if (!email)
        return std::nullopt;
    std::string_view after = std::string_view(*email).substr(email->find('@') + 1);
    after = after.substr(0, after.find('@'));
    std::string lowered = unicode_lower(after);
    std::string_view domain = strip_ends(lowered, "),;>");
    if (domain.empty())
        return std::nullopt;
    return std::string(domain);
}

// What a draft card quotes of the body: from its first line with text to its last, at most four
// lines of at most 160 scalar values each; what is left out is counted, so a body cannot hide its
// rest behind blank lines or one long line.
constexpr std::size_t draft_body_lines = 4;
constexpr std::size_t draft_body_line_length = 160;

Text draft_body_preview(const json& arguments)
{
    Text body = string_member(arguments, "body");
    if (!body)
        return std::nullopt;
    std::vector<std::string_view> lines;
    std::string_view rest = *body;
    while (true) {
        auto end = rest.find_first_of("\r\n");
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        std::size_t breaks = rest.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        rest.remove_prefix(end + breaks);
    }
    auto has_text = [](std::string_view line) { return !trim_white_space(line).empty(); };
    auto first = std::ranges::find_if(lines, has_text);
    if (first == lines.end())
        return std::nullopt;
    auto last = std::ranges::find_if(lines.rbegin(), lines.rend(), has_text).base();
    std::size_t kept = static_cast<std::size_t>(last - first);
    std::string shown;
    for (std::size_t i = 0; i < std::min(kept, draft_body_lines); ++i) {
        std::string_view line = first[static_cast<std::ptrdiff_t>(i)];
        if (i > 0)
            shown += '\n';
        shown += first_scalars(line, draft_body_line_length);
        if (count_scalars(line) > draft_body_line_length)
            shown += "\u2026";
    }
    if (kept > draft_body_lines)
        shown += "\n[" + *count_text(kept - draft_body_lines, "more line") + "]";
    return shown;
}

// A draft's recipients as its headers will hold them (the list's texts trimmed and joined, then
// split as address_header splits them), each with its white space collapsed: one address a row, so
// a line break inside one entry cannot push a second address out of sight.
std::vector<std::string> draft_recipients(const json& arguments, std::string_view key)
{
    std::vector<std::string> recipients;
    if (Text joined = joined_list_member(arguments, key))
        for (const auto& address : address_list_entries(*joined))
            recipients.push_back(collapse_white_space(address));
    return recipients;
}

using Row = ToolCardRowKey;

// The argument of each recipient list and its row, in the card's order.
constexpr std::array<std::pair<std::string_view, Row>, 3> draft_recipient_rows { { { "to", Row::To },
    { "cc", Row::Cc }, { "bcc", Row::Bcc } } };

// A Gmail tool's card names a thread only by what Gmail said of it (the From and Subject of the
// thread it returned): a model writes its arguments, and could name another mail than the one the
// call acts on. A name the catalogue does not hold counts as one when it looks like one.
bool is_gmail_tool(std::string_view tool, const AgentToolHandling* handling)
{
    if (handling != nullptr)
        return handling->runner == AgentToolRunner::Gmail;
    return tool.starts_with("gmail_");
}

// By AgentRuleOperation.
constexpr std::array<std::string_view, 3> rule_change_titles { "Proposed new rule", "Proposed rule update",
    "Proposed rule disable" };

class DisplayRows {
public:
    void push(Row key, const Text& value)
    {
        if (!is_blank(value))
            m_rows.push_back({ key, *value });
    }
    std::vector<ToolCardRow> take() { return std::move(m_rows); }

private:
    std::vector<ToolCardRow> m_rows;
};

} // namespace

ToolCard describe_tool_call(
    std::string_view tool, const json& arguments, std::optional<std::string_view> output)
{
    json parsed = output ? json::parse(*output, nullptr, false) : json();
    if (parsed.is_discarded())
        parsed = nullptr;
    auto facts = thread_facts(parsed);
    const AgentToolHandling* handling = find_tool_handling(tool);
    auto arg = [&](std::string_view key) { return trimmed_member(arguments, key); };
    auto fact = [&](Text ThreadFacts::*field) { return facts ? (*facts).*field : Text {}; };

    Text thread_id = arg("threadId");
    if (!thread_id && facts && facts->thread_id)
        thread_id = facts->thread_id;
    if (!thread_id)
        thread_id = arg("sourceId");

    ToolCardKind kind = handling != nullptr ? handling->preview : ToolCardKind::ThreadOnly;
    Text primary;
    bool placeholder = false;
    Text secondary;
    DisplayRows rows;
    // A thread card's primary is its subject, else the thread it names ("Thread 18c2…").
    auto subject_or_thread = [&] {
        if (Text subject = fact(&ThreadFacts::subject))
            return subject;
        placeholder = thread_id.has_value();
        return thread_text(thread_id);
    };
    switch (kind) {
    case ToolCardKind::ListRules:
        primary = "Listed rules";
        secondary = count_text(count_of(parsed, "rules"), "active rule");
        rows.push(Row::Rules, secondary);
        break;
    case ToolCardKind::RuleChange: {
        // The rule a change acts on, as the store held it when the change was proposed: a disable
        // shows the rule it removes, an update the text it replaces, beside the model's reason.
        Text current = arg(current_rule_text_member);
        bool disables = *handling->rule_change == AgentRuleOperation::Disable;
        Text rule = disables ? current : arg("text");
        primary = std::string(rule_change_titles[static_cast<std::size_t>(*handling->rule_change)]);
        secondary = rule ? rule : arg("reason");
        rows.push(Row::Rule, rule);
        if (!disables)
            rows.push(Row::Replaces, current);
        rows.push(Row::RuleId, arg("ruleId"));
        rows.push(Row::Proposal, arg(proposal_id_member));
        rows.push(Row::Reason, arg("reason"));
        break;
    }
    case ToolCardKind::ListUnsubscribes:
        primary = "Listed unsubscribe suggestions";
        secondary = count_text(count_of(parsed, "unsubscribes"), "pending suggestion");
        rows.push(Row::Suggestions, secondary);
        break;
    case ToolCardKind::CreateUnsubscribe: {
        primary = "Suggested unsubscribe";
        secondary = join_with_bullet(format_tool_sender(arguments), arg("reason"));
        Text action = string_member(parsed, "action");
        rows.push(Row::Sender, format_tool_sender(arguments));
        rows.push(Row::Domain, arg("domain"));
        rows.push(Row::Action, action ? action : arg("action"));
        rows.push(Row::Reason, arg("reason"));
        rows.push(Row::Suggestion, string_member(parsed, "unsubscribeId"));
        break;
    }
    case ToolCardKind::SearchThreads:
        if (auto query = arg("query"))
            primary = "Query: " + *query;
        secondary = count_text(count_of(parsed, "threads"), "result");
        rows.push(Row::Query, arg("query"));
        rows.push(Row::Results, secondary);
        break;
    case ToolCardKind::ReadThread:
        primary = subject_or_thread();
        secondary = join_with_bullet(fact(&ThreadFacts::from), fact(&ThreadFacts::snippet));
        rows.push(Row::Subject, fact(&ThreadFacts::subject));
        rows.push(Row::From, fact(&ThreadFacts::from));
        rows.push(Row::Snippet, fact(&ThreadFacts::snippet));
        rows.push(Row::Thread, thread_id);
        break;
    case ToolCardKind::ChangeThread:
        primary = subject_or_thread();
        secondary = fact(&ThreadFacts::from);
        rows.push(Row::Subject, fact(&ThreadFacts::subject));
        rows.push(Row::From, fact(&ThreadFacts::from));
        rows.push(Row::Thread, thread_id);
        break;
    case ToolCardKind::LabelThread: {
        Text labels = joined_list_member(arguments, "labelIds");
        primary = fact(&ThreadFacts::subject);
        if (!primary && labels)
            primary = "Labels: " + *labels;
        secondary = thread_text(thread_id);
        rows.push(Row::Subject, fact(&ThreadFacts::subject));
        rows.push(Row::Labels, labels);
        rows.push(Row::Thread, thread_id);
        break;
    }
    case ToolCardKind::Draft: {
        // Every recipient and the body from the arguments, exactly what the draft will hold.
        primary = arg("subject");
        for (const auto& address : draft_recipients(arguments, "to"))
            secondary = secondary ? *secondary + ", " + address : "To " + address;
        for (auto [key, row] : draft_recipient_rows)
            for (const auto& address : draft_recipients(arguments, key))
                rows.push(row, address);
        rows.push(Row::Subject, arg("subject"));
        rows.push(Row::Body, draft_body_preview(arguments));
        rows.push(Row::Thread, arg("threadId"));
        break;
    }
    case ToolCardKind::ActionItem:
        primary = arg("title");
        secondary = join_with_bullet(format_tool_sender(arguments), arg("subtitle"));
        rows.push(Row::Item, arg("title"));
        rows.push(Row::Kind, arg("kind"));
        rows.push(Row::From, format_tool_sender(arguments));
        rows.push(Row::Snippet, arg("snippet"));
        rows.push(Row::Thread, thread_id);
        break;
    case ToolCardKind::ThreadOnly:
    case ToolCardKind::Count: // no kind; no row names it
        primary = fact(&ThreadFacts::subject);
        secondary = fact(&ThreadFacts::from);
        rows.push(Row::Thread, thread_id);
        break;
    }

    bool from_gmail_only = is_gmail_tool(tool, handling);
    Text sender = fact(&ThreadFacts::from);
    if (!sender && !from_gmail_only)
        sender = format_tool_sender(arguments);
    Text email = sender ? sender_email(*sender) : Text {};
    Text subject = fact(&ThreadFacts::subject);
    if (!subject && !from_gmail_only)
        subject = arg("title");

    return ToolCard {
        .action_url = arg("unsubscribeUrl"),
        .domain = sender_domain(email),
        .kind = kind,
        .primary = primary,
        .primary_is_placeholder = placeholder,
        .rows = rows.take(),
        .secondary = secondary,
        .sender = sender,
        .sender_email = email,
        .subject = subject,
        .thread_id = thread_id,
        .unsubscribe_action = arg("action"),
        .unsubscribe_id = string_member(parsed, "unsubscribeId"),
        .unsubscribe_url = arg("unsubscribeUrl"),
    };
}
