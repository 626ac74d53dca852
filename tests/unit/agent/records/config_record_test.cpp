/*
 * Checks how an agent configuration is read from and written to its stored JSON text, and how its
 * values are brought to normal form. The reader and the writer are tested as a pair: a text goes
 * through `parse_agent_config` and back through `serialize_agent_config`, or ends in an error
 * message that names the fault and its column. The normalising functions are called on their own,
 * because the reader takes values as they stand and does not trim them. The tests share one stored
 * record, which they vary member by member and leave unchanged itself.
 */
#include "agent/records/config_normalize.hpp"
#include "agent/records/config_record.hpp"
#include "commands/reply.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The columns expected below are counted in this text, so it must stay on one line without blanks
// between tokens, and `version` must come first. The two times differ in form, one with
// milliseconds, and both have to come back unchanged.
const std::string stored_record
    = R"({"version":1,"accountId":"gmail:a@example.com","enabled":true,"accessScope":"inbox",)"
      R"("includedLabelIds":["INBOX"],"excludedLabelIds":["TRASH","SPAM"],"capabilities":["read","unsubscribe"],)"
      R"("checkFrequency":"daily","providerId":"codex","ollamaModel":null,"allowAgentRuleManagement":false,)"
      R"("rules":[{"id":"r1","text":"Be brief"}],"createdAt":"2025-01-02T03:04:05+00:00",)"
      R"("updatedAt":"2025-01-02T03:04:05.678+00:00"})";

// The stored record with one member replaced by `value` (JSON text), or removed when `value` is empty.
std::string record_with(const std::string& key, const std::string& value)
{
    // `ordered_json` keeps members in the order read, so a replaced member stays in its place.
    // Plain `nlohmann::json` would sort the keys, and the comparisons with the writer's output
    // would fail. A key the record lacks, such as `futureKey`, goes to the end.
    auto record = nlohmann::ordered_json::parse(stored_record);
    if (value.empty())
        record.erase(key);
    else
        record[key] = nlohmann::ordered_json::parse(value);
    return record.dump();
}

// "ok <record as written again>" or the reader's message.
std::string read_back(const std::string& text)
{
    // Writing the parsed record again turns the whole comparison into one of texts, so a dropped,
    // changed or reordered field shows.
    auto config = parse_agent_config(text);
    return config ? "ok " + serialize_agent_config(*config) : config.error().message;
}

std::string starts(const std::string& text, std::size_t length)
{
    // `substr` stops at the end of a shorter text, so a message that is too short fails the
    // comparison and does not throw.
    return text.substr(0, length);
}

} // namespace

TEST(AgentConfigRecord, WritesTheFourteenKeysCompactlyInFieldOrderAndReadsThemBack)
{
    EXPECT_EQ(read_back(stored_record), "ok " + stored_record);

    // Fields not set here show their defaults in the expected text: version 1, enabled, no labels,
    // and rule management allowed.
    AgentConfig config;
    config.account_id = "gmail:a@example.com";
    // The list lacks `unsubscribe` and is written just as given, since the writer does not
    // normalise.
    config.capabilities = { AgentCapability::Read, AgentCapability::MarkRead, AgentCapability::Trash };
    config.check_frequency = AgentCheckFrequency::Every15Minutes;
    config.access_scope = AgentAccessScope::SelectedLabels;
    config.provider_id = AgentProviderId::Ollama;
    config.ollama_model = "llama3.2";
    // The byte escapes are UTF-8 for é and ✓. The writer must leave them as they are, while the
    // quotes, the backslash and the line feed become JSON escapes.
    config.rules = { { "q", "Say \"hi\" \\ then\nnewline, caf\xC3\xA9 \xE2\x9C\x93" } };
    config.created_at = "2025-01-02T03:04:05+00:00";
    config.updated_at = "2025-01-02T03:04:06+00:00";
    auto text = serialize_agent_config(config);
    EXPECT_EQ(text,
        R"({"version":1,"accountId":"gmail:a@example.com","enabled":true,"accessScope":"selected_labels",)"
        R"("includedLabelIds":[],"excludedLabelIds":[],"capabilities":["read","mark_read","trash"],"checkFrequency":"15m",)"
        R"("providerId":"ollama","ollamaModel":"llama3.2","allowAgentRuleManagement":true,)"
        R"("rules":[{"id":"q","text":"Say \"hi\" \\ then\nnewline, café ✓"}],"createdAt":"2025-01-02T03:04:05+00:00",)"
        R"("updatedAt":"2025-01-02T03:04:06+00:00"})");
    auto parsed = parse_agent_config(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(*parsed, config) << "quotes, backslash, line feed and non-ASCII survive a write and a read";
    EXPECT_EQ(
        serialize_agent_rule(config.rules[0]), R"({"id":"q","text":"Say \"hi\" \\ then\nnewline, café ✓"})");
}

// The reader checks types and ranges but not meaning: versions 0 and 255 pass because both fit a
// u8, and a model of ` model ` keeps its blanks. An unknown key is accepted and is gone when the
// record is written again.
TEST(AgentConfigRecord, ReadsStoredRecordsStrictlyAndSaysWhereTheFaultIs)
{
    struct Case {
        std::string text;
        std::string expected; // whole result, or its beginning when `prefix` is set
        bool prefix = false;
    };
    const std::string all_capabilities
        = "`read`, `draft`, `archive`, `mark_read`, `label`, `unsubscribe`, `trash`";
    // Columns count from 1 and point at the last character of the faulty token. In
    // `{"version":256` the value begins at column 12, so its last digit is at 14, while `-1` ends
    // at 13. For the repeated key, column 22 is the closing quote of the second `"version"`.
    const Case cases[] = {
        // defaults of the two optional keys
        { record_with("ollamaModel", ""), "ok " + stored_record },
        { record_with("allowAgentRuleManagement", ""),
            "ok " + record_with("allowAgentRuleManagement", "true") },
        { record_with("ollamaModel", R"(" model ")"), "ok " + record_with("ollamaModel", R"(" model ")") },
        { record_with("version", "0"), "ok " + record_with("version", "0") },
        { record_with("version", "255"), "ok " + record_with("version", "255") },
        { record_with("futureKey", R"({"a":[1,2]})"), "ok " + stored_record },
        // faults, with the place they were found
        { record_with("version", "256"), "invalid value: integer `256`, expected u8 at line 1 column 14" },
        { record_with("version", "-1"), "invalid value: integer `-1`, expected u8 at line 1 column 13" },
        { record_with("version", "1.5"),
            "invalid type: floating point `1.5`, expected u8 at line 1 column 14" },
        { "{\n  \"version\": 300\n}", "invalid value: integer `300`, expected u8 at line 2 column 16" },
        { "1", "invalid type: integer `1`, expected struct AgentConfig at line 1 column 1" },
        { R"({"version":1,"version":2})", "duplicate field `version` at line 1 column 22" },
        { record_with("createdAt", ""), "missing field `createdAt` at line 1 column ", true },
        { record_with("capabilities", R"(["read","Read"])"),
            "unknown variant `Read`, expected one of " + all_capabilities + " at line 1 column ", true },
        { record_with("providerId", R"("x")"),
            "unknown variant `x`, expected `codex` or `ollama` at line 1 column ", true },
        { record_with("accessScope", "1"),
            "invalid type: integer `1`, expected string or map at line 1 column ", true },
        { record_with("enabled", R"("yes")"),
            "invalid type: string \"yes\", expected a boolean at line 1 column ", true },
        { record_with("includedLabelIds", "[1]"),
            "invalid type: integer `1`, expected a string at line 1 column ", true },
        { record_with("rules", R"([{"id":"a","text":"x"},{"id":"b"},{"id":"c","text":"y"}])"),
            "missing field `text` at line 1 column ", true },
        { record_with("rules", R"(["Be brief"])"),
            "invalid type: string \"Be brief\", expected struct AgentRule at line 1 column ", true },
        { record_with("ollamaModel", "7"), "invalid type: integer `7`, expected a string at line 1 column ",
            true },
        { stored_record + " x", "[json.exception.parse_error.101] parse error at line 1, column ", true },
    };
    for (const auto& c : cases) {
        auto result = read_back(c.text);
        // With `prefix` set, the result is cut to the length of the expected text, which leaves
        // out a column that depends on the rest of the record.
        EXPECT_EQ(c.prefix ? starts(result, c.expected.size()) : result, c.expected) << c.text;
    }
}

TEST(AgentConfigRecord, AMissingKeyIsPlacedAtTheEndOfItsObject)
{
    auto text = record_with("updatedAt", "");
    // The record's closing brace is its last character, so its column, counted from 1, equals the
    // length of the text.
    EXPECT_EQ(read_back(text), "missing field `updatedAt` at line 1 column " + std::to_string(text.size()));
    auto rule_text = R"({"id":"b"})";
    auto with_rule = record_with("rules", std::string("[") + rule_text + "]");
    // `find` counts from 0, so the start plus the length of 10 gives the column, counted from 1,
    // of the rule's closing brace. The fault is placed in the rule and not at the end of the
    // record.
    auto rule_end = with_rule.find(rule_text) + std::strlen(rule_text);
    EXPECT_EQ(read_back(with_rule), "missing field `text` at line 1 column " + std::to_string(rule_end));
}

TEST(AgentConfigNormalForm, LabelIdsAreTrimmedWithoutBlanksOrRepeatsAndCaseIsKept)
{
    // The last entry is wrapped in a no-break space and a tab; once trimmed it repeats `Label_12`
    // and is dropped. `inbox` stays, as case makes it a different label, and the first occurrence
    // decides the position.
    EXPECT_EQ(normalize_label_ids({ " INBOX ", "INBOX", "", "Label_12", "inbox", "\xC2\xA0Label_12\t" }),
        (std::vector<std::string> { "INBOX", "Label_12", "inbox" }));
}

TEST(AgentConfigNormalForm, CapabilitiesAlwaysHoldReadAndUnsubscribe)
{
    using C = AgentCapability;
    struct Case {
        std::vector<C> draft;
        std::vector<C> saved;
    };
    // A missing `Read` goes to the front and a missing `Unsubscribe` to the end, but neither is
    // moved when the draft has it. So Trash, Read, Trash loses its repeat and gains `Unsubscribe`,
    // while Read stays second.
    const Case cases[] = {
        { {}, { C::Read, C::Unsubscribe } },
        { { C::Draft }, { C::Read, C::Draft, C::Unsubscribe } },
        { { C::Trash, C::Read, C::Trash }, { C::Trash, C::Read, C::Unsubscribe } },
        { { C::Unsubscribe, C::Label, C::Read }, { C::Unsubscribe, C::Label, C::Read } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_capabilities(c.draft), c.saved);
}

TEST(AgentConfigNormalForm, OptionalTextsAreTrimmedAndBlankIsNone)
{
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> kept;
    };
    // The third value is an em space and a line feed, so trimming has to know Unicode white space
    // and not just ASCII.
    const Case cases[] = {
        { std::nullopt, std::nullopt },
        { "   ", std::nullopt },
        { "\xE2\x80\x83\n", std::nullopt },
        { "  llama3.2:8b ", "llama3.2:8b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_optional_text(c.given), c.kept) << c.given.value_or("none");
}

TEST(AgentConfigNormalForm, RulesAreTrimmedAndDeduplicatedByTheirCollapsedTextCaseSensitively)
{
    // Rule one sets the key `Be brief`. Two has the same key, three is blank, and five reaches
    // that key through two no-break spaces, so all three are dropped; four differs in case and
    // stays. The literal of five is split because `b` is a hex digit and would be read as part of
    // the escape before it.
    std::vector<AgentRule> rules { { "one", "  Be  brief  " }, { "two", "Be brief" }, { "three", " \t " },
        { "four", "be brief" },
        { "five",
            "Be\xC2\xA0\xC2\xA0"
            "brief" } };
    EXPECT_EQ(
        normalize_rules(rules), (std::vector<AgentRule> { { "one", "Be  brief" }, { "four", "be brief" } }))
        << "inner white space stays in the text; only the key is collapsed";
}

TEST(AgentConfigNormalForm, CollapsingWhiteSpaceJoinsWordsWithOneBlankAndKeepsCase)
{
    struct Case {
        std::string text;
        std::string collapsed;
    };
    // The bytes in the fourth case are an ideographic space and a line separator, and each becomes
    // one blank. Literals are split where the next letter would otherwise continue the hex escape.
    const Case cases[] = {
        { "", "" }, { " \t\n ", "" }, { "  Be \t\n Brief  ", "Be Brief" },
        { "a\xE3\x80\x80"
          "b\xE2\x80\xA8"
          "c",
            "a b c" },
        { "a\xE2\x80\x8B"
          "b",
            "a\xE2\x80\x8B"
            "b" }, // a zero-width space is not white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(collapse_whitespace(c.text), c.collapsed) << c.text;
}

// The reply is written by the record's own writer; the bridge's description prints the record's
// reply_fields, made from the same field table. Both must give the same JSON, so the page's type of
// the record is the record it receives.
TEST(AgentConfigRecord, TheDescribedReplyFieldsWriteWhatTheReplyWriterWrites)
{
    auto config = parse_agent_config(stored_record);
    ASSERT_TRUE(config.has_value()) << config.error().message;
    // The stored record has null here. Setting a text makes the loop compare a model that is
    // present as well.
    config->ollama_model = "llama3.2";
    for (const auto& each : { AgentConfig {}, *config }) {
        // The cast gives the null pointer a type, by which the `reply_fields` overload for this
        // record is chosen; the values come from `each`.
        EXPECT_EQ(write_record(reply_fields(static_cast<const AgentConfig*>(nullptr)), each).dump(),
            reply_json(each).dump());
    }
}
