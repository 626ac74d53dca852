/*
 * Checks how command arguments are read from a call's payload, and the exact message when one is
 * missing or wrong. A table row names a reader, a command, a key and a payload. The reader builds
 * an invocation, reads one argument and turns the value or the error into a string, so that
 * results of unrelated types fit in one table. Many draft rows start from one complete draft with
 * a single field changed. The last two tests read several keys in one call and check their order,
 * and that reading leaves the payload intact.
 */
#include "agent/records/config_draft_args.hpp"
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

// Enums as the rooms declare them, made readable the way the rooms do.
enum class Role { User, Assistant, System, Tool };
// Position ties a name to its enumerator: Role::System has the value 2 and is read from index 2. A
// change to the order of one has to be made in the other too. The order also shows in the error
// that lists the accepted names.
constexpr std::array<std::string_view, 4> role_names { "user", "assistant", "system", "tool" };
enum class ApprovalMode { Auto, Approve };
// With two names the error says "expected `auto` or `approve`", while the four names of Role give
// "expected one of" and a list, so the two enums cover both wordings.
constexpr std::array<std::string_view, 2> approval_mode_names { "auto", "approve" };

} // namespace

// A specialization must be declared in the namespace of its template, so the unnamed namespace is
// closed before this and opened again after it. It also has to come before read_as<Role> is first
// used below.
template <> struct ArgTraits<Role> : EnumArgTraits<Role, role_names> { };
// An enum can be sent as a string or as a map with the name as its one key and null as its value:
// {"user":null} reads as user. Any other value under the key is an error, as is a map with no key
// or with two. Names are matched with their case, so "User" is unknown in both forms.
template <> struct ArgTraits<ApprovalMode> : EnumArgTraits<ApprovalMode, approval_mode_names> { };

namespace {

// A marker that invocation_of recognizes. It is not valid JSON, so it cannot be mistaken for a
// payload that a row wants parsed.
constexpr const char* raw_bytes = "<raw bytes>";

// Builds the call that a reader looks into. The name is kept in the invocation because error
// messages repeat it.
Invocation invocation_of(std::string command, const char* payload)
{
    // Comparing with a string_view compares characters; two plain pointers would compare
    // addresses. Other payloads are parsed here, and a malformed one throws, so a typing mistake
    // in a row does not pass as a reader's error.
    Payload body = payload == std::string_view(raw_bytes) ? Payload { RawBytes { { 0xde, 0xad } } }
                                                          : Payload { nlohmann::json::parse(payload) };
    // The reply is thrown away and the app handle is null: the readers hand their result back
    // directly, and no command body runs here.
    return Invocation { std::move(command), std::move(body), ReplyChannel([](CommandReply) {}), nullptr };
}

// Uses the enumerator's value as an index without checking it, so the enumeration has to count
// from 0 without gaps and have a name for each value. ApprovalMode::Approve is 1 and gives
// "approve".
template <typename E, std::size_t N>
std::string name_of(E value, const std::array<std::string_view, N>& names)
{
    return std::string(names[static_cast<std::size_t>(value)]);
}

// The quotes keep an empty string, shown as "", apart from an optional without a value, shown as
// none.
std::string describe_value(const std::string& text)
{
    return "\"" + text + "\"";
}
std::string describe_value(bool value)
{
    return value ? "true" : "false";
}
std::string describe_value(std::uint64_t value)
{
    return std::to_string(value);
}
// Keys come out sorted, so a part sent with type before text is expected with text first. A JSON
// null is written as null, which differs from the none of an empty optional.
std::string describe_value(const nlohmann::json& value)
{
    return value.dump();
}
std::string describe_value(Role value)
{
    return name_of(value, role_names);
}
std::string describe_value(ApprovalMode value)
{
    return name_of(value, approval_mode_names);
}

// Writes a draft on one line with its fields separated by blanks. The order is the one in which a
// draft sent as an array gives its elements, so the expected text of such a row can be compared
// with its payload from left to right.
std::string describe_value(const AgentConfigDraft& draft)
{
    auto list = [](const auto& items, auto describe_item) {
        std::string text = "[";
        // The text starts as "[", so a size of 1 means that no item has been written and no comma
        // is due.
        for (const auto& item : items)
            text += (text.size() > 1 ? "," : "") + describe_item(item);
        return text + "]";
    };
    // Labels are written without the quotes that describe_value would add: [INBOX,L1].
    auto plain = [](const std::string& text) { return text; };
    // A model that was left out and one sent as null both appear as none.
    return name_of(draft.access_scope, agent_access_scope_names) + " " + list(draft.included_label_ids, plain)
        + " " + list(draft.excluded_label_ids, plain) + " "
        + list(draft.capabilities, [](AgentCapability c) { return name_of(c, agent_capability_names); }) + " "
        + name_of(draft.check_frequency, agent_check_frequency_names) + " "
        + name_of(draft.provider_id, agent_provider_id_names) + " " + draft.ollama_model.value_or("none")
        + " " + describe_value(draft.allow_agent_rule_management) + " "
        + list(draft.rules, [](const AgentRule& r) { return r.id + ":" + r.text; });
}

// Has to follow the overloads above. For a std::string, a bool or a JSON value the call inside
// finds only functions declared before this template, since argument-dependent lookup searches the
// namespace of the argument's type and not this one.
template <typename T> std::string describe_value(const std::optional<T>& value)
{
    return value ? describe_value(*value) : "none";
}

// One complete read, from payload text to comparable text. T selects the reader under test, and
// std::optional<T> is a reader of its own with other rules for a missing key and for null.
template <typename T> std::string read_as(const std::string& command, const char* key, const char* payload)
{
    Invocation invocation = invocation_of(command, payload);
    // The invocation is a named local because ArgRef is given its name and the invocation itself,
    // and both are needed until the read is over.
    auto value = read_arg<T>(ArgRef { invocation.name, key, invocation });
    return value ? describe_value(value.value()) : "error: " + value.error().message;
}

using Reader = std::function<std::string(const std::string&, const char*, const char*)>;
// Each instance of read_as is stored under the same function type, so rows for different value
// types can stand in one table.
const Reader string_arg = read_as<std::string>;
// A missing key and null both read as none, and so does a payload that is no object. A value of
// the wrong type is still an error, as is a payload of raw bytes.
const Reader optional_string_arg = read_as<std::optional<std::string>>;
// Nothing is converted: the number 1 and the string "true" are both refused.
const Reader bool_arg = read_as<bool>;
// Takes values up to 18446744073709551615. The next number is reported as a floating point,
// because that is how the JSON parser stores an integer too large for 64 bits.
const Reader u64_arg = read_as<std::uint64_t>;
// Null is a value of its own here: {"parts":null} delivers null, and only a missing key is an
// error.
const Reader json_arg = read_as<nlohmann::json>;
// Null and a missing key both give none, so a caller cannot tell one from the other.
const Reader optional_json_arg = read_as<std::optional<nlohmann::json>>;
const Reader role_arg = read_as<Role>;
const Reader approval_mode_arg = read_as<ApprovalMode>;
const Reader optional_approval_mode_arg = read_as<std::optional<ApprovalMode>>;
// Unknown fields such as `enabled` are ignored. A missing ollamaModel reads as none, while a
// missing scope, permission or rule list is an error that names the field.
const Reader draft_arg = read_as<AgentConfigDraft>;

struct Case {
    const char* reader_name;
    // Refers to one of the named readers above, which live as long as the program.
    const Reader& reader;
    const char* command;
    const char* key;
    // The row does not own this text. A literal or the marker can stand here directly, but text
    // built at run time has to go through keep, or the pointer would dangle once the temporary
    // string is gone.
    const char* payload;
    std::string expected; // the value read, or "error: " + the page's message
};

// A complete draft in the form the page sends, with one field replaced by `field_json` (or
// removed when it is empty).
std::string draft_with(const std::string& key, const std::string& field_json)
{
    // full_draft below spells out these same values, so a change here has to be made there too.
    auto draft = nlohmann::json::parse(R"({"accessScope":"selected_labels","includedLabelIds":["INBOX","L1"],
        "excludedLabelIds":[],"capabilities":["read","trash"],"checkFrequency":"15m","providerId":"ollama",
        "ollamaModel":"llama3","allowAgentRuleManagement":true,"rules":[{"id":"r1","text":"Be brief"}]})");
    // Erasing a key that is not there does nothing, so draft_with("", "") returns the draft
    // unchanged. A key the draft does not have yet is added, which is how the row with `enabled`
    // gets its extra field.
    if (field_json.empty())
        draft.erase(key);
    else if (!key.empty())
        draft[key] = nlohmann::json::parse(field_json);
    // A braced list of pairs that each begin with a string becomes a JSON object, so the draft
    // ends up under the key draft, next to an accountId that the draft reader does not ask for.
    return nlohmann::json { { "accountId", "gmail:a@b.c" }, { "draft", draft } }.dump();
}

// What describe_value writes for the draft above. It is expected both for the unchanged draft and
// for the one with an unknown field.
const std::string full_draft
    = "selected_labels [INBOX,L1] [] [read,trash] 15m ollama llama3 true [r1:Be brief]";
// A fault deep inside the draft is still reported against the argument as a whole: a rule without
// its text gives this start and then "missing field `text`", with no mention of which rule.
const std::string draft_args = "invalid args `draft` for command `save_agent_config`: ";

std::deque<std::string> payloads; // stable addresses for the payload texts below
// Stores the text until the program ends and returns a pointer to its characters. Adding to the
// end of a deque leaves the existing elements where they are; a vector would move its strings as
// it grows, and a short string that holds its characters inside itself would leave the earlier
// pointer dangling.
const char* keep(std::string text)
{
    return payloads.emplace_back(std::move(text)).c_str();
}

} // namespace

// A draft can also be sent as an array of nine elements in a fixed order, and a rule as [id,
// text]. Eight elements give "invalid length 8" and ten give "invalid length 10". Elements are
// read from the left, so the row whose sixth element is 1 reports that type, although its array is
// also one element short.
TEST(ArgumentReaders, DeliverTheValueOrTheExactMessageThePageReceives)
{
    // Expected messages are written out in full, command and key included, because the page
    // receives them word for word. Keys must match exactly: neither account_id nor AccountId
    // stands for accountId. A required key that is absent is "missing", while one sent as null has
    // an "invalid type". A payload that is valid JSON but no object behaves like an object without
    // keys; raw bytes are an error for optional keys too.
    const Case cases[] = {
        // unsigned 64-bit integers
        { "u64", u64_arg, "set_reminder", "wakeAtMs", R"({"wakeAtMs":1700000000000})", "1700000000000" },
        { "u64", u64_arg, "set_reminder", "wakeAtMs", R"({"wakeAtMs":18446744073709551615})",
            "18446744073709551615" },
        { "u64", u64_arg, "set_reminder", "wakeAtMs", R"({"wakeAtMs":-1})",
            "error: invalid args `wakeAtMs` for command `set_reminder`: invalid value: integer `-1`, "
            "expected u64" },
        { "u64", u64_arg, "set_reminder", "wakeAtMs", R"({"wakeAtMs":1.5})",
            "error: invalid args `wakeAtMs` for command `set_reminder`: invalid type: floating point `1.5`, "
            "expected u64" },
        { "u64", u64_arg, "set_reminder", "wakeAtMs", R"({"wakeAtMs":"5"})",
            "error: invalid args `wakeAtMs` for command `set_reminder`: invalid type: string \"5\", expected "
            "u64" },
        { "u64", u64_arg, "set_reminder", "wakeAtMs", R"({"wakeAtMs":18446744073709551616})",
            "error: invalid args `wakeAtMs` for command `set_reminder`: invalid type: floating point "
            "`18446744073709551616.0`, expected u64" },
        { "u64", u64_arg, "set_reminder", "wakeAtMs", R"({"wakeAtMs":null})",
            "error: invalid args `wakeAtMs` for command `set_reminder`: invalid type: null, expected u64" },

        // strings, required and optional
        { "optional string", optional_string_arg, "create_chat_record", "title", R"({"accountId":"a"})",
            "none" },
        { "optional string", optional_string_arg, "create_chat_record", "title", R"({"title":null})",
            "none" },
        { "optional string", optional_string_arg, "create_chat_record", "title", R"({"title":"Plans"})",
            "\"Plans\"" },
        { "optional string", optional_string_arg, "create_chat_record", "title", R"({"title":5})",
            "error: invalid args `title` for command `create_chat_record`: invalid type: integer `5`, "
            "expected a "
            "string" },
        { "string", string_arg, "get_agent_config", "accountId", R"({"account_id":"gmail:a@b.c"})",
            "error: invalid args `accountId` for command `get_agent_config`: command get_agent_config "
            "missing "
            "required key accountId" },
        { "string", string_arg, "rename_chat", "accountId", R"({"accountId":null,"title":7})",
            "error: invalid args `accountId` for command `rename_chat`: invalid type: null, expected a "
            "string" },
        { "string", string_arg, "rename_chat", "title", R"({"accountId":"a","chatId":"c"})",
            "error: invalid args `title` for command `rename_chat`: command rename_chat missing required key "
            "title" },
        { "string", string_arg, "logout", "accountId", R"({"AccountId":"a"})",
            "error: invalid args `accountId` for command `logout`: command logout missing required key "
            "accountId" },
        { "string", string_arg, "logout", "accountId", R"({"accountId":""})", "\"\"" },
        { "string", string_arg, "logout", "accountId", R"({"accountId":["a"]})",
            "error: invalid args `accountId` for command `logout`: invalid type: sequence, expected a "
            "string" },
        { "string", string_arg, "logout", "accountId", R"({"accountId":{"id":"a"}})",
            "error: invalid args `accountId` for command `logout`: invalid type: map, expected a string" },

        // payloads that are not objects: every required key missing, every optional key none
        { "string", string_arg, "logout", "accountId", "[]",
            "error: invalid args `accountId` for command `logout`: command logout missing required key "
            "accountId" },
        { "string", string_arg, "logout", "accountId", R"("x")",
            "error: invalid args `accountId` for command `logout`: command logout missing required key "
            "accountId" },
        { "string", string_arg, "logout", "accountId", "null",
            "error: invalid args `accountId` for command `logout`: command logout missing required key "
            "accountId" },
        { "optional string", optional_string_arg, "list_agent_unsubscribe", "status", "[]", "none" },
        { "optional string", optional_string_arg, "list_agent_unsubscribe", "status", R"("x")", "none" },
        { "optional JSON", optional_json_arg, "respond_agent_tool_approval", "arguments", "[]", "none" },

        // raw bytes: no key can be read, optional ones included
        { "string", string_arg, "rename_chat", "accountId", raw_bytes,
            "error: invalid args `accountId` for command `rename_chat`: command rename_chat expected a value "
            "for "
            "key accountId but the IPC call used a bytes payload" },
        { "optional string", optional_string_arg, "create_chat_record", "title", raw_bytes,
            "error: invalid args `title` for command `create_chat_record`: command create_chat_record "
            "expected a "
            "value for key title but the IPC call used a bytes payload" },
        { "optional JSON", optional_json_arg, "respond_agent_tool_approval", "arguments", raw_bytes,
            "error: invalid args `arguments` for command `respond_agent_tool_approval`: command "
            "respond_agent_tool_approval expected a value for key arguments but the IPC call used a bytes "
            "payload" },

        // booleans
        { "boolean", bool_arg, "respond_agent_tool_approval", "approved", R"({"approved":false})", "false" },
        { "boolean", bool_arg, "respond_agent_tool_approval", "approved", R"({"approved":"true"})",
            "error: invalid args `approved` for command `respond_agent_tool_approval`: invalid type: string "
            "\"true\", expected a boolean" },
        { "boolean", bool_arg, "respond_agent_tool_approval", "approved", R"({"approved":1})",
            "error: invalid args `approved` for command `respond_agent_tool_approval`: invalid type: integer "
            "`1`, "
            "expected a boolean" },

        // JSON values
        { "JSON", json_arg, "add_message_parts", "parts", R"({"parts":null})", "null" },
        { "JSON", json_arg, "add_message_parts", "parts", R"({"parts":[{"type":"text","text":"hi"}]})",
            R"([{"text":"hi","type":"text"}])" },
        { "JSON", json_arg, "add_message_parts", "parts", R"({})",
            "error: invalid args `parts` for command `add_message_parts`: command add_message_parts missing "
            "required key parts" },
        { "optional JSON", optional_json_arg, "respond_agent_tool_approval", "arguments",
            R"({"arguments":null})", "none" },
        { "optional JSON", optional_json_arg, "respond_agent_tool_approval", "arguments",
            R"({"arguments":{"to":"x"}})", R"({"to":"x"})" },

        // enums: a string naming a value exactly, or a map with the value as its single key
        { "role", role_arg, "add_message", "role", R"({"role":"assistant"})", "assistant" },
        { "role", role_arg, "add_message", "role", R"({"role":"User"})",
            "error: invalid args `role` for command `add_message`: unknown variant `User`, expected one of "
            "`user`, "
            "`assistant`, `system`, `tool`" },
        { "role", role_arg, "add_message", "role", R"({"role":{"user":null}})", "user" },
        { "role", role_arg, "add_message", "role", R"({"role":{"user":1}})",
            "error: invalid args `role` for command `add_message`: invalid type: integer `1`, expected "
            "unit" },
        { "role", role_arg, "add_message", "role", R"({"role":{"User":null}})",
            "error: invalid args `role` for command `add_message`: unknown variant `User`, expected one of "
            "`user`, "
            "`assistant`, `system`, `tool`" },
        { "role", role_arg, "add_message", "role", R"({"role":{}})",
            "error: invalid args `role` for command `add_message`: invalid value: map, expected map with a "
            "single "
            "key" },
        { "role", role_arg, "add_message", "role", R"({"role":{"user":null,"tool":null}})",
            "error: invalid args `role` for command `add_message`: invalid value: map, expected map with a "
            "single "
            "key" },
        { "role", role_arg, "add_message", "role", R"({"role":5})",
            "error: invalid args `role` for command `add_message`: invalid type: integer `5`, expected "
            "string or "
            "map" },
        { "role", role_arg, "add_message", "role", R"({"role":null})",
            "error: invalid args `role` for command `add_message`: invalid type: null, expected string or "
            "map" },
        { "approval mode", approval_mode_arg, "execute_agent_runtime_tool", "approvalMode",
            R"({"approvalMode":"approve"})", "approve" },
        { "optional approval mode", optional_approval_mode_arg, "run_agent_turn", "approvalMode",
            R"({"approvalMode":"full"})",
            "error: invalid args `approvalMode` for command `run_agent_turn`: unknown variant `full`, "
            "expected "
            "`auto` or `approve`" },
        { "optional approval mode", optional_approval_mode_arg, "run_agent_turn", "approvalMode",
            R"({"approvalMode":null})", "none" },
        { "optional approval mode", optional_approval_mode_arg, "run_agent_turn", "approvalMode", R"({})",
            "none" },
        { "optional approval mode", optional_approval_mode_arg, "run_agent_turn", "approvalMode",
            R"({"approvalMode":"auto"})", "auto" },

        // the agent configuration draft
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("", "")), full_draft },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("rules", "")),
            "error: " + draft_args + "missing field `rules`" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("ollamaModel", "")),
            "selected_labels [INBOX,L1] [] [read,trash] 15m ollama none true [r1:Be brief]" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("ollamaModel", "null")),
            "selected_labels [INBOX,L1] [] [read,trash] 15m ollama none true [r1:Be brief]" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("allowAgentRuleManagement", "")),
            "error: " + draft_args + "missing field `allowAgentRuleManagement`" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("accessScope", "")),
            "error: " + draft_args + "missing field `accessScope`" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("enabled", "false")),
            full_draft },
        { "draft", draft_arg, "save_agent_config", "draft", R"({"draft":1})",
            "error: " + draft_args + "invalid type: integer `1`, expected struct AgentConfigDraft" },
        { "draft", draft_arg, "save_agent_config", "draft", R"({"draft":null})",
            "error: " + draft_args + "invalid type: null, expected struct AgentConfigDraft" },
        { "draft", draft_arg, "save_agent_config", "draft", R"({"accountId":"a"})",
            "error: " + draft_args + "command save_agent_config missing required key draft" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("allowAgentRuleManagement", "5")),
            "error: " + draft_args + "invalid type: integer `5`, expected a boolean" },
        { "draft", draft_arg, "save_agent_config", "draft",
            keep(draft_with("capabilities", R"(["read","Read"])")),
            "error: " + draft_args
                + "unknown variant `Read`, expected one of `read`, `draft`, `archive`, `mark_read`, `label`, "
                  "`unsubscribe`, `trash`" },
        { "draft", draft_arg, "save_agent_config", "draft",
            keep(draft_with("capabilities", R"(["read","read"])")),
            "selected_labels [INBOX,L1] [] [read,read] 15m ollama llama3 true [r1:Be brief]" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("providerId", R"("openai")")),
            "error: " + draft_args + "unknown variant `openai`, expected `codex` or `ollama`" },
        { "draft", draft_arg, "save_agent_config", "draft",
            keep(draft_with("checkFrequency", R"({"daily":null})")),
            "selected_labels [INBOX,L1] [] [read,trash] daily ollama llama3 true [r1:Be brief]" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("accessScope", R"("Inbox")")),
            "error: " + draft_args
                + "unknown variant `Inbox`, expected one of `inbox`, `selected_labels`, `all_mail`" },
        { "draft", draft_arg, "save_agent_config", "draft",
            keep(draft_with("includedLabelIds", R"("INBOX")")),
            "error: " + draft_args + "invalid type: string \"INBOX\", expected a sequence" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("excludedLabelIds", "[5]")),
            "error: " + draft_args + "invalid type: integer `5`, expected a string" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("ollamaModel", "5")),
            "error: " + draft_args + "invalid type: integer `5`, expected a string" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("rules", R"([{"id":"r1"}])")),
            "error: " + draft_args + "missing field `text`" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("rules", "[5]")),
            "error: " + draft_args + "invalid type: integer `5`, expected struct AgentRule" },
        { "draft", draft_arg, "save_agent_config", "draft", keep(draft_with("rules", R"([["r2","Short"]])")),
            "selected_labels [INBOX,L1] [] [read,trash] 15m ollama llama3 true [r2:Short]" },
        { "draft", draft_arg, "save_agent_config", "draft",
            R"({"draft":["inbox",[],["x"],["read"],"manual","codex",null,false,[]]})",
            "inbox [] [x] [read] manual codex none false []" },
        { "draft", draft_arg, "save_agent_config", "draft",
            R"({"draft":["all_mail",[],[],["label"],"60m","ollama","qwen",true]})",
            "error: " + draft_args + "invalid length 8, expected struct AgentConfigDraft with 9 elements" },
        { "draft", draft_arg, "save_agent_config", "draft",
            R"({"draft":["all_mail",[],[],["label"],"60m","ollama","qwen",true,[],"extra"]})",
            "error: " + draft_args + "invalid length 10, expected fewer elements in array" },
        { "draft", draft_arg, "save_agent_config", "draft",
            R"({"draft":["all_mail",[],[],["label"],"60m",1,"qwen",true]})",
            "error: " + draft_args + "invalid type: integer `1`, expected string or map" },
        { "draft", draft_arg, "save_agent_config", "draft", raw_bytes,
            "error: " + draft_args
                + "command save_agent_config expected a value for key draft but the IPC call used a bytes "
                  "payload" },
    };
    // EXPECT_EQ lets the remaining rows run after one has failed, and the text after it names the
    // row, since the readers share this one line.
    for (const auto& c : cases)
        EXPECT_EQ(c.reader(c.command, c.key, c.payload), c.expected)
            << c.reader_name << " reader, " << c.command << " " << c.key << " from " << c.payload;
}

TEST(ReadArgs, ReadsKeysInOrderAndReportsOnlyTheFirstError)
{
    struct Case {
        const char* payload;
        std::string expected;
    };
    // The second row has two faults, a null accountId and a number as title, and the third lacks
    // chatId as well as having a wrong title. Each must report the earlier key in the list of
    // keys, here accountId and then chatId.
    const Case cases[] = {
        { R"({"accountId":"a","chatId":"c","title":"T"})", "a c T" },
        { R"({"accountId":null,"chatId":"c","title":5})",
            "error: invalid args `accountId` for command `rename_chat`: invalid type: null, expected a "
            "string" },
        { R"({"accountId":"a","title":5})",
            "error: invalid args `chatId` for command `rename_chat`: command rename_chat missing required "
            "key "
            "chatId" },
        { R"({"accountId":"a","chatId":"c","title":5})",
            "error: invalid args `title` for command `rename_chat`: invalid type: integer `5`, expected a "
            "string" },
        { raw_bytes,
            "error: invalid args `accountId` for command `rename_chat`: command rename_chat expected a value "
            "for "
            "key accountId but the IPC call used a bytes payload" },
    };
    for (const auto& c : cases) {
        // A new invocation for each row, alive until its result has been compared.
        Invocation invocation = invocation_of("rename_chat", c.payload);
        // Types and keys are matched by position, and there is one key for each type.
        auto args = read_args<std::string, std::string, std::string>(
            invocation, { "accountId", "chatId", "title" });
        // The tuple exists only on success, so it is read in the first branch and the message in
        // the second.
        std::string read = args ? std::get<0>(*args) + " " + std::get<1>(*args) + " " + std::get<2>(*args)
                                : "error: " + args.error().message;
        EXPECT_EQ(read, c.expected) << c.payload;
    }
}

TEST(ReadArgs, MixesTypesAndLeavesThePayloadForLaterReaders)
{
    // Holds a null for an optional key and a key that no reader asks for; neither may disturb the
    // others.
    Invocation invocation = invocation_of(
        "add_message", R"({"accountId":"a","role":"tool","content":"done","chatId":null,"ignored":[1,2]})");
    // The list of keys decides the order of the values: chatId comes second here although it
    // stands fourth in the payload.
    auto first = read_args<std::string, std::optional<std::string>, Role, std::string>(
        invocation, { "accountId", "chatId", "role", "content" });
    // ASSERT and not EXPECT, because the next line takes the tuple out of the result, which is
    // there only on success.
    ASSERT_TRUE(first.has_value()) << first.error().message;
    auto [account, chat, role, content] = *first;
    EXPECT_EQ(account, "a");
    EXPECT_EQ(chat, std::nullopt);
    EXPECT_EQ(role, Role::Tool);
    EXPECT_EQ(content, "done");
    // Readers only look: reading again in another order gives the same values.
    auto again = read_args<std::string, std::string>(invocation, { "content", "accountId" });
    ASSERT_TRUE(again.has_value());
    // The key content was fourth in the first read and is first in this one; a reader that moved
    // the string out of the payload would leave nothing to find here.
    EXPECT_EQ(std::get<0>(*again), "done");
}
