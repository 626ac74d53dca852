/*
 * Sends the agent configuration commands through `RecordsTestApp::call` and compares the reply
 * text, so argument reading, the store and the JSON writer are exercised together. A call answers
 * with the command's JSON, which is `null` when no record exists, or with a text that starts with
 * `error: `. The drafts come from one complete default draft, which small helpers change by a key
 * or turn into an array. Where a test has to show what was kept, a get on the same app follows the
 * save.
 */
#include "tests/unit/agent/records/records_test_app.hpp"

#include <gtest/gtest.h>

namespace {

// The draft the setup wizard saves when the user changes nothing.
nlohmann::json page_default_draft()
{
    // `nlohmann::json` sorts object keys, so the draft holds them in alphabetical order. The field
    // order expected in the saved record therefore comes from the record's writer and not from the
    // draft.
    return nlohmann::json::parse(
        R"({"accessScope":"inbox","includedLabelIds":["INBOX"],"excludedLabelIds":["TRASH","SPAM"],
        "capabilities":["read","draft","archive","mark_read","label","unsubscribe"],"checkFrequency":"daily",
        "providerId":"codex","ollamaModel":null,"allowAgentRuleManagement":true,
        "rules":[{"id":"draft-for-review","text":"Draft replies for me to review before I send them."}]})");
}

nlohmann::json without(nlohmann::json draft, const std::string& key)
{
    draft.erase(key);
    return draft;
}

// Assigning through `[]` adds a key that is absent, which is how `enabled` and `accountId` get
// into a draft that has neither.
nlohmann::json with(nlohmann::json draft, const std::string& key, nlohmann::json value)
{
    draft[key] = std::move(value);
    return draft;
}

// The nine draft fields as an array in declaration order, cut or padded to `count` elements.
nlohmann::json as_array(std::size_t count)
{
    auto draft = page_default_draft();
    nlohmann::json fields = nlohmann::json::array();
    // In an array the position decides the field, so this list must follow the declaration order.
    // Walking the sorted object instead would put `allowAgentRuleManagement` second.
    for (const char* key : { "accessScope", "includedLabelIds", "excludedLabelIds", "capabilities",
             "checkFrequency", "providerId", "ollamaModel", "allowAgentRuleManagement", "rules" })
        fields.push_back(draft[key]);
    // A count of 8 drops `rules`, the last field; a count of 10 adds one null after it.
    while (fields.size() > count)
        fields.erase(fields.size() - 1);
    while (fields.size() < count)
        fields.push_back(nullptr);
    return fields;
}

} // namespace

TEST(AgentConfigCommands, SaveRepliesWithTheSealedRecordAndGetReturnsTheSameText)
{
    RecordsTestApp app;
    EXPECT_EQ(app.call("get_agent_config", { { "accountId", account_a } }), "null");
    auto saved
        = app.call("save_agent_config", { { "accountId", account_a }, { "draft", page_default_draft() } });
    // One stamp serves for both times in the expected text, since a first save sets them equal.
    const auto stamp = app.stamp();
    EXPECT_EQ(saved,
        R"({"version":1,"accountId":"gmail:a@example.com","enabled":true,"accessScope":"inbox","includedLabelIds":["INBOX"],)"
        R"("excludedLabelIds":["TRASH","SPAM"],"capabilities":["read","draft","archive","mark_read","label","unsubscribe"],)"
        R"("checkFrequency":"daily","providerId":"codex","ollamaModel":null,"allowAgentRuleManagement":true,)"
        R"("rules":[{"id":"draft-for-review","text":"Draft replies for me to review before I send them."}],)"
        R"("createdAt":")"
            + stamp + R"(","updatedAt":")" + stamp + R"("})");
    EXPECT_EQ(app.call("get_agent_config", { { "accountId", account_a } }), saved);
    EXPECT_EQ(app.call("get_agent_config", { { "accountId", "gmail:unknown@example.com" } }), "null");
    EXPECT_EQ(app.call("get_agent_config", { { "accountId", "GMAIL:A@EXAMPLE.COM" } }), "null")
        << "ids are exact";

    // A second save on the same account shows the draft being normalised. `["trash"]` gains `read`
    // in front and `unsubscribe` at the end, and a model of two blanks is trimmed to nothing and
    // written as null.
    auto trimmed = app.call("save_agent_config",
        { { "accountId", account_a },
            { "draft",
                with(with(page_default_draft(), "capabilities", nlohmann::json::array({ "trash" })),
                    "ollamaModel", "  ") } });
    EXPECT_NE(trimmed.find(R"("capabilities":["read","trash","unsubscribe"],)"), std::string::npos)
        << trimmed;
    EXPECT_NE(trimmed.find(R"("ollamaModel":null,)"), std::string::npos) << trimmed;
}

TEST(AgentConfigCommands, DraftsAreReadStrictlyBeforeTheStoreRuns)
{
    const std::string prefix = "error: invalid args `draft` for command `save_agent_config`: ";
    const std::string all_capabilities
        = "`read`, `draft`, `archive`, `mark_read`, `label`, `unsubscribe`, `trash`";
    struct Case {
        const char* name;
        nlohmann::json draft;
        std::string expected; // "saved" or the rejection
    };
    // Of the draft's optional-looking fields, `ollamaModel` may be missing while
    // `allowAgentRuleManagement` may not. The array form needs exactly nine elements, and the
    // message differs by direction: eight reports the struct's size, ten reports too many
    // elements.
    const Case cases[] = {
        { "page defaults", page_default_draft(), "saved" },
        { "ollamaModel missing", without(page_default_draft(), "ollamaModel"), "saved" },
        { "store-owned keys ignored",
            with(with(page_default_draft(), "enabled", false), "accountId", "gmail:x@y.z"), "saved" },
        { "array of nine", as_array(9), "saved" },
        { "no rules", without(page_default_draft(), "rules"), prefix + "missing field `rules`" },
        { "no allowAgentRuleManagement", without(page_default_draft(), "allowAgentRuleManagement"),
            prefix + "missing field `allowAgentRuleManagement`" },
        { "capability in other case",
            with(page_default_draft(), "capabilities", nlohmann::json::array({ "read", "Read" })),
            prefix + "unknown variant `Read`, expected one of " + all_capabilities },
        { "unknown provider", with(page_default_draft(), "providerId", "x"),
            prefix + "unknown variant `x`, expected `codex` or `ollama`" },
        { "a number", 1, prefix + "invalid type: integer `1`, expected struct AgentConfigDraft" },
        { "array of eight", as_array(8),
            prefix + "invalid length 8, expected struct AgentConfigDraft with 9 elements" },
        { "array of ten", as_array(10), prefix + "invalid length 10, expected fewer elements in array" },
        { "rule without text", with(page_default_draft(), "rules", nlohmann::json::parse(R"([{"id":"a"}])")),
            prefix + "missing field `text`" },
    };
    // Each case gets a new app, so a record saved by an earlier case cannot make the get below
    // answer with something other than `null`.
    for (const auto& c : cases) {
        RecordsTestApp app;
        auto answer = app.call("save_agent_config", { { "accountId", account_a }, { "draft", c.draft } });
        // `rfind` at position 0 tests for the prefix. A successful reply carries time stamps, so
        // it is reduced to `saved` before the comparison.
        EXPECT_EQ(answer.rfind("error: ", 0) == 0 ? answer : "saved", c.expected) << c.name;
        auto stored = app.call("get_agent_config", { { "accountId", account_a } });
        // Compares two truths: the get must answer `null` exactly when the case expects a
        // rejection.
        EXPECT_EQ(stored == "null", c.expected != "saved") << c.name << ": a rejected draft writes nothing";
    }
    RecordsTestApp app;
    EXPECT_EQ(app.call("save_agent_config", { { "draft", page_default_draft() } }),
        "error: invalid args `accountId` for command `save_agent_config`: command save_agent_config missing "
        "required key accountId")
        << "accountId is read before draft";
}

TEST(AgentConfigCommands, OllamaModelMissingOrNullSavesTheSameRecord)
{
    // Both saves use one app whose clock is not moved between them. The second save keeps
    // `createdAt` and stamps the same `updatedAt`, so the two replies can be compared as whole
    // texts.
    RecordsTestApp app;
    auto missing = app.call("save_agent_config",
        { { "accountId", account_a }, { "draft", without(page_default_draft(), "ollamaModel") } });
    auto null
        = app.call("save_agent_config", { { "accountId", account_a }, { "draft", page_default_draft() } });
    EXPECT_EQ(missing, null);
}
