/*
 * Holds the fixed table of tools and turns it into the forms the rest of the program needs. The
 * table is a compile-time constant, and the static assertions after it stop the build when a row
 * breaks a rule that later code leans on. build_tool_catalogue copies the rows into definitions
 * with parsed schemas; callers may filter that list and then pass it to one of the two writers,
 * for the page's reply or for the app-server. find_tool_handling goes straight to the table, so it
 * finds a tool even when a filtered list has dropped it.
 */
#include "agent/tools/catalogue.hpp"

#include "agent/tools/gmail_requests.hpp"
#include "base/unique_names.hpp"
#include "commands/reply.hpp"

#include <algorithm>
#include <array>

namespace {

using Approval = AgentToolApproval;
using Runner = AgentToolRunner;
using Preview = ToolCardKind;

// A Gmail tool's handling names the request its calls send: the Gmail runner tells its tools apart
// by nothing else.
constexpr AgentToolHandling gmail(Approval approval, Preview preview, GmailToolRequest request)
{
    // The empty optional stands for rule_change. The fields are filled by position, so it has to
    // be spelled out to reach gmail_request, the last one; a Gmail tool therefore never proposes a
    // rule change.
    return { approval, Runner::Gmail, preview, std::nullopt, request };
}

// One row per tool: all that the core knows of it. Nothing else in the core names a tool, but for
// the rule and record runners its row points to (which tell their own tools apart by name).
struct CatalogueEntry {
    // The key of the table: find_tool_handling compares it byte for byte, and
    // app_server_dynamic_tools sends it out as the tool's name. Changing one changes what a call
    // must say to reach the row.
    std::string_view name;
    // Goes into the reply of the tool list, but not into what the app-server is given.
    std::string_view title;
    // The one capability an account needs for the tool. The rule tools carry Read, even those that
    // change rules; what holds them back further is the rule-management switch and their approval
    // rule.
    AgentCapability capability;
    // Passed on in the tool list's reply as a plain flag. It has no part in the approval rule,
    // which reads handling.approval: gmail_label_thread is not destructive and still asks in
    // "approve" mode, just as gmail_trash_thread does.
    bool destructive;
    // Rows that leave out the last members get their defaults: no rule change and a null request.
    // The assertions below depend on those defaults to tell the kinds of row apart.
    AgentToolHandling handling;
    // Written for the model, which gets it beside the schema, so its wording can steer when a tool
    // is called. It enforces nothing by itself; approval and capability do that.
    std::string_view description;
    // Parsed into nlohmann::json, whose objects sort their keys; `required` and `enum` are arrays
    // and keep the declared order. A tool without required properties has no `required` at all.
    const char* schema;
};

// Its size comes from its rows: a count written by hand would fill a missing row with an empty one.
constexpr auto catalogue = std::to_array<CatalogueEntry>({
    { "tallowmere_create_action_item", "Create action item", AgentCapability::Read, false,
        { Approval::Never, Runner::ActionItem, Preview::ActionItem },
        "Create a durable requires-attention item for the user to review in Tallowmere.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "source": { "type": "string", "enum": ["gmail"] },
                "sourceId": { "type": "string", "description": "The Gmail thread id or stable source id." },
                "kind": { "type": "string", "enum": ["review", "approval", "decision", "follow_up"] },
                "priority": { "type": "integer", "minimum": 0, "maximum": 100 },
                "title": { "type": "string" },
                "subtitle": { "type": "string" },
                "threadId": { "type": "string" },
                "sender": { "type": "string" },
                "senderEmail": { "type": "string" },
                "snippet": { "type": "string" }
            },
            "required": ["source", "sourceId", "kind", "priority", "title"]
        })" },
    { "list_rules", "List rules", AgentCapability::Read, false,
        { Approval::Never, Runner::Rules, Preview::ListRules },
        "List all active Tallowmere rules. Use this before proposing rule changes.",
        R"({ "type": "object", "additionalProperties": false, "properties": {} })" },
    { "create_rule", "Create rule", AgentCapability::Read, false,
        { Approval::Always, Runner::Rules, Preview::RuleChange, AgentRuleOperation::Create },
        "Propose a new Tallowmere inbox rule. This always requires explicit user approval before the rule "
        "becomes active.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "text": { "type": "string", "description": "The proposed rule text." },
                "reason": { "type": "string", "description": "Why this rule would improve future inbox triage." }
            },
            "required": ["text"]
        })" },
    { "update_rule", "Update rule", AgentCapability::Read, false,
        { Approval::Always, Runner::Rules, Preview::RuleChange, AgentRuleOperation::Update },
        "Propose an update to an existing Tallowmere rule. This always requires explicit user approval.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "ruleId": { "type": "string" },
                "text": { "type": "string", "description": "The proposed replacement rule text." },
                "reason": { "type": "string", "description": "Why this update would improve future inbox triage." }
            },
            "required": ["ruleId", "text"]
        })" },
    { "disable_rule", "Disable rule", AgentCapability::Read, false,
        { Approval::Always, Runner::Rules, Preview::RuleChange, AgentRuleOperation::Disable },
        "Propose disabling an existing Tallowmere rule. This always requires explicit user approval.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "ruleId": { "type": "string" },
                "reason": { "type": "string", "description": "Why this rule should be disabled." }
            },
            "required": ["ruleId"]
        })" },
    { "list_unsubscribes", "List unsubscribes", AgentCapability::Unsubscribe, false,
        { Approval::Never, Runner::Unsubscribes, Preview::ListUnsubscribes },
        "List pending unsubscribe suggestions already created in Tallowmere.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "status": { "type": "string", "enum": ["pending", "rejected", "completed", "failed"] }
            }
        })" },
    { "create_unsubscribe", "Create unsubscribe", AgentCapability::Unsubscribe, false,
        { Approval::Never, Runner::Unsubscribes, Preview::CreateUnsubscribe },
        "Create a Tallowmere unsubscribe suggestion. Provide sender context, a representative thread id when "
        "possible, and why the user may want to unsubscribe. Tallowmere resolves the safest unsubscribe URL "
        "when the user approves.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "senderName": { "type": "string" },
                "senderEmail": { "type": "string", "description": "The email address sending the unwanted messages." },
                "domain": { "type": "string", "description": "The sender domain used for favicon and grouping." },
                "unsubscribeUrl": { "type": "string", "description": "Optional fallback https:// or mailto: unsubscribe URL if one was already found in the message headers or body. Tallowmere decides how to handle it safely." },
                "reason": { "type": "string", "description": "Why this sender looks like a good unsubscribe candidate." },
                "threadId": { "type": "string", "description": "A real representative Gmail thread id for this suggestion. Omit this rather than inventing a placeholder." }
            },
            "required": ["senderEmail", "reason"]
        })" },
    { "gmail_search_threads", "Search Gmail threads", AgentCapability::Read, false,
        gmail(Approval::Never, Preview::SearchThreads, gmail_search_threads_request),
        "Search Gmail conversation threads by query. Use this before fetching full thread details.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "query": { "type": "string" },
                "maxResults": { "type": "integer", "minimum": 1, "maximum": 25 }
            },
            "required": ["query"]
        })" },
    { "gmail_get_thread", "Read Gmail thread", AgentCapability::Read, false,
        gmail(Approval::Never, Preview::ReadThread, gmail_get_thread_request),
        "Retrieve a Gmail thread by thread id.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": { "threadId": { "type": "string" } },
            "required": ["threadId"]
        })" },
    { "gmail_list_labels", "List Gmail labels", AgentCapability::Read, false,
        gmail(Approval::Never, Preview::ThreadOnly, gmail_list_labels_request),
        "List Gmail labels before applying or removing labels.",
        R"({ "type": "object", "additionalProperties": false, "properties": {} })" },
    { "gmail_create_draft", "Create Gmail draft", AgentCapability::Draft, false,
        gmail(Approval::InApproveMode, Preview::Draft, gmail_create_draft_request),
        "Create a Gmail draft for the user to review. This must never send the message.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "threadId": { "type": "string" },
                "to": { "type": "array", "items": { "type": "string" } },
                "cc": { "type": "array", "items": { "type": "string" } },
                "bcc": { "type": "array", "items": { "type": "string" } },
                "subject": { "type": "string" },
                "body": { "type": "string" }
            },
            "required": ["to", "subject", "body"]
        })" },
    { "gmail_label_thread", "Apply Gmail label", AgentCapability::Label, false,
        gmail(Approval::InApproveMode, Preview::LabelThread, gmail_label_thread_request),
        "Apply an existing label to a Gmail thread.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "threadId": { "type": "string" },
                "labelIds": { "type": "array", "items": { "type": "string" } }
            },
            "required": ["threadId", "labelIds"]
        })" },
    { "gmail_archive_thread", "Archive Gmail thread", AgentCapability::Archive, true,
        gmail(Approval::InApproveMode, Preview::ChangeThread, gmail_archive_thread_request),
        "Archive a Gmail thread by removing the INBOX label.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": { "threadId": { "type": "string" } },
            "required": ["threadId"]
        })" },
    { "gmail_mark_thread_read", "Mark Gmail thread read", AgentCapability::MarkRead, false,
        gmail(Approval::InApproveMode, Preview::ChangeThread, gmail_mark_thread_read_request),
        "Mark a Gmail thread as read by removing the UNREAD label.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": { "threadId": { "type": "string" } },
            "required": ["threadId"]
        })" },
    { "gmail_trash_thread", "Move Gmail thread to trash", AgentCapability::Trash, true,
        gmail(Approval::InApproveMode, Preview::ChangeThread, gmail_trash_thread_request),
        "Move a Gmail thread to trash. Use only when the user's rules clearly allow it.",
        R"({
            "type": "object",
            "additionalProperties": false,
            "properties": { "threadId": { "type": "string" } },
            "required": ["threadId"]
        })" },
});

// The lookup by name stops at the first match, so a second row with the same name would be offered
// with its own schema but handled like the first.
static_assert(names_are_unique(catalogue, &CatalogueEntry::name), "two catalogue rows share a name");

// A proposal the rule runner would apply without the user's answer is a rule the model set itself.
constexpr bool rule_changes_always_ask()
{
    for (const auto& entry : catalogue) {
        // A row counts as a rule change when it names an operation, not by its name or its runner:
        // list_rules uses the rule runner too but names none.
        bool change = entry.handling.rule_change.has_value();
        // The first test ties operation and card together in both directions; the second adds
        // approval and runner for changes alone. create_rule has an operation, the RuleChange
        // card, Always and Rules, so it passes. With InApproveMode instead, the second test would
        // return false. list_rules has neither operation nor that card, so it may keep Never.
        if (change != (entry.handling.preview == Preview::RuleChange)
            || (change
                && (entry.handling.approval != Approval::Always || entry.handling.runner != Runner::Rules)))
            return false;
    }
    return true;
}
// Evaluated by the compiler, so a row that breaks the rule never gets into a running program.
static_assert(
    rule_changes_always_ask(), "a rule change asks every time, runs on the rule runner and shows as one");

// A Gmail row without its request would build and fail only when the model called it.
static_assert(std::ranges::all_of(catalogue,
                  [](const CatalogueEntry& entry) {
                      // Equality of the two answers checks both directions at once.
                      // gmail_get_thread gives true and true, list_rules false and false; a Gmail
                      // row with a null request, or a rule row with one, gives a mismatch and
                      // stops the build.
                      return (entry.handling.runner == Runner::Gmail)
                          == (entry.handling.gmail_request != nullptr);
                  }),
    "a Gmail row names its request, and no other row names one");

} // namespace

// Each call returns a list of its own, so a caller can erase entries without touching the table or
// another caller's list. The text views in it point at string literals and stay valid for the
// whole run; only the schemas are owned.
std::vector<AgentToolDefinition> build_tool_catalogue()
{
    std::vector<AgentToolDefinition> definitions;
    definitions.reserve(catalogue.size());
    // The fields are filled by position, and the order differs from the row's: the description
    // comes third here but last before the schema there. Name, title and description share one
    // type, so a swap would still compile. The schema text is parsed only at this point, where
    // malformed JSON makes nlohmann throw; the compile-time checks do not look at it.
    for (const auto& entry : catalogue)
        definitions.push_back({ entry.name, entry.title, entry.description, entry.capability,
            nlohmann::json::parse(entry.schema), entry.destructive, entry.handling });
    return definitions;
}

// The pointer leads into the constant table, so it stays valid for the whole run and the caller
// must not free it. Capabilities are not considered here: a tool that an account may not use is
// found all the same.
const AgentToolHandling* find_tool_handling(std::string_view name)
{
    // A linear scan comparing each row's name through the projection; the rows stay in listing
    // order and need no sorting.
    auto found = std::ranges::find(catalogue, name, &CatalogueEntry::name);
    return found == catalogue.end() ? nullptr : &found->handling;
}

nlohmann::ordered_json tool_list_response(const std::vector<AgentToolDefinition>& definitions)
{
    // Made an array explicitly, because a default-constructed value would be written as null when
    // there are no definitions.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& definition : definitions)
        list.push_back(reply_json(definition));
    return list;
}

// Leaves out title, capability, destructive and handling, so the receiver learns nothing from this
// list about approval. Filtering has to happen beforehand: whatever definitions come in are all
// written.
nlohmann::json app_server_dynamic_tools(const std::vector<AgentToolDefinition>& definitions)
{
    nlohmann::json tools = nlohmann::json::array();
    // The braces hold pairs that each start with a string, which nlohmann turns into an object.
    // Its keys come out sorted, so deferLoading is written first although name stands first here.
    // Texts and schema are copied, so the result does not depend on the definitions afterwards.
    for (const auto& definition : definitions)
        tools.push_back({ { "name", definition.name }, { "description", definition.description },
            { "deferLoading", false }, { "inputSchema", definition.input_schema } });
    return tools;
}
