/*
 * Compares what build_tool_catalogue returns with two golden files and with literals: its two JSON
 * forms, the lookup of a row by name and the preview kind of each row. The last test leaves the
 * catalogue's own output and searches the sources of other test files for the tool names. A golden
 * or source file that cannot be opened reads as an empty string, so a wrong directory shows up as
 * a failed comparison or assertion and not as an exception.
 */
#include "agent/tools/catalogue.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_golden(const char* name)
{
    // Binary mode keeps the bytes as stored, since the tests compare whole files exactly.
    std::ifstream file(std::string(TALLOWMERE_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string read_source(const std::string& path)
{
    std::ifstream file(std::string(TALLOWMERE_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The test file that holds the cases of a runner's tools.
std::string runner_tests(AgentToolRunner runner)
{
    // No default label, so a compiler that warns about unhandled enumerators can point at a new
    // runner here.
    switch (runner) {
    case AgentToolRunner::Rules:
        return "tests/unit/agent/tools/rule_tools_test.cpp";
    case AgentToolRunner::Unsubscribes:
    case AgentToolRunner::ActionItem:
        return "tests/unit/agent/tools/record_tools_test.cpp";
    case AgentToolRunner::Gmail:
        return "tests/unit/agent/tools/gmail/gmail_tools_test.cpp";
    }
    return {};
}

// The rows are moved out of a temporary catalogue. A name that is not in it gives an empty vector,
// not an error.
std::vector<AgentToolDefinition> only(std::string_view name)
{
    std::vector<AgentToolDefinition> chosen;
    for (auto& definition : build_tool_catalogue())
        if (definition.name == name)
            chosen.push_back(std::move(definition));
    return chosen;
}

} // namespace

TEST(ToolCatalogue, WritesExactlyTheGoldenList)
{
    std::string golden = read_golden("tool_catalogue.json");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(tool_list_response(build_tool_catalogue()).dump(), golden);
}

TEST(ToolCatalogue, OffersOneToolToTheAppServerWithSortedKeysAndNoLoadingDeferral)
{
    EXPECT_EQ(app_server_dynamic_tools(only("gmail_get_thread")).dump(),
        R"([{"deferLoading":false,"description":"Retrieve a Gmail thread by thread id.","inputSchema":)"
        R"({"additionalProperties":false,"properties":{"threadId":{"type":"string"}},"required":["threadId"],)"
        R"("type":"object"},"name":"gmail_get_thread"}])");
}

TEST(ToolCatalogue, WritesAnEmptyListAsAnEmptyArrayInBothForms)
{
    EXPECT_EQ(tool_list_response({}).dump(), "[]");
    EXPECT_EQ(app_server_dynamic_tools({}).dump(), "[]");
}

TEST(ToolCatalogue, IsBuiltAnewSoAChangedCopyLeavesTheNextOneAlone)
{
    auto first = build_tool_catalogue();
    // If the rows shared their schemas, the catalogue built next would lack these properties and
    // differ from the golden text.
    first[0].input_schema["properties"].clear();
    EXPECT_EQ(tool_list_response(build_tool_catalogue()).dump(), read_golden("tool_catalogue.json"));
}

TEST(ToolCatalogue, FindsARowOnlyByItsWholeNameAndSendsOnlyGmailToolsToTheGmailRunner)
{
    for (const auto& definition : build_tool_catalogue()) {
        const AgentToolHandling* handling = find_tool_handling(definition.name);
        ASSERT_NE(handling, nullptr) << definition.name;
        EXPECT_EQ(handling->runner, definition.handling.runner) << definition.name;
        EXPECT_TRUE(handling->gmail_request == definition.handling.gmail_request) << definition.name;
        // Comparing the two booleans checks both directions: a gmail_ name with another runner
        // fails, and so does the Gmail runner with any other name.
        EXPECT_EQ(handling->runner == AgentToolRunner::Gmail, definition.name.starts_with("gmail_"))
            << definition.name;
    }
    // Near misses: a bare prefix, a plural, another case, a trailing blank and a name one letter
    // short. A prefix match or a trimming lookup would find some of them.
    for (std::string_view name : { "", "gmail_", "gmail_archive_threads", "Gmail_archive_thread",
             "gmail_archive_thread ", "list_rule", "create_rules" })
        EXPECT_EQ(find_tool_handling(name), nullptr) << name;
}

TEST(ToolCatalogue, GivesEachToolThePreviewKindTheGoldenListNames)
{
    // ordered_json keeps the order of insertion, so the golden file fixes the order of the rows
    // too.
    nlohmann::ordered_json previews = nlohmann::ordered_json::object();
    for (const auto& definition : build_tool_catalogue())
        previews[std::string(definition.name)] = name_of(tool_card_kinds, definition.handling.preview);
    EXPECT_EQ(previews.dump(2) + "\n", read_golden("tool_previews.json"));
}

// The catalogue-wide checks walk every row, so a tool's own cases are the ones that name it: its
// runner's and its card's. A new tool fails here until both test files have a case naming it.
TEST(ToolCatalogue, NamesEveryToolInItsRunnersTestsAndItsCardsTests)
{
    const std::string cards = "tests/unit/agent/tools/preview_test.cpp";
    for (const auto& row : build_tool_catalogue()) {
        // With the quotes, "create_rule" is not satisfied by a longer name that starts the same
        // way.
        std::string quoted = "\"" + std::string(row.name) + "\"";
        for (const auto& path : { runner_tests(row.handling.runner), cards }) {
            std::string text = read_source(path);
            ASSERT_FALSE(text.empty()) << path;
            EXPECT_NE(text.find(quoted), std::string::npos) << row.name << " has no case in " << path;
        }
    }
}
