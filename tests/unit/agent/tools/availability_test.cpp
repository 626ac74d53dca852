/*
 * These tests check which tools an account is offered, which of them ask for approval, and whether
 * a call passes the capability check. The list tests feed configurations straight into the
 * selection and compare names in order, while the gate tests run single calls against a stored
 * chat and read back the activity entry each one leaves. The last test goes through the command,
 * where the configuration is first loaded from the store, and loading can add capabilities that
 * the record lacks.
 */
#include "agent/records/config_store.hpp"
#include "agent/tools/availability.hpp"
#include "tests/unit/agent/tools/tools_test_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using nlohmann::json;
using Cap = AgentCapability;

// Keeps the order of the tools, so a comparison with the result checks the sequence as well as the
// selection.
std::vector<std::string> names(const std::vector<AgentToolDefinition>& tools)
{
    std::vector<std::string> listed;
    for (const auto& tool : tools)
        listed.emplace_back(tool.name);
    return listed;
}

// Builds the configuration in memory only. It does not pass through the store, so the capabilities
// stay exactly as given, even when empty.
AgentConfig config_with(std::vector<Cap> capabilities, bool rule_management)
{
    AgentConfig config;
    config.account_id = tools_account;
    config.capabilities = std::move(capabilities);
    config.allow_agent_rule_management = rule_management;
    return config;
}

TEST(ToolList, OffersTheToolsOfTheAccountsCapabilitiesInCatalogueOrder)
{
    struct Case {
        std::vector<Cap> capabilities;
        bool rule_management;
        std::vector<std::string> tools;
    };
    // The rows also pin down how the inputs combine. Rule management adds nothing to Draft or
    // Unsubscribe alone, but adds four tools once Read is present. Listing Trash, MarkRead, Trash
    // gives two tools, mark-read first, so duplicates collapse and the order of the capabilities
    // has no effect.
    const Case cases[] = {
        { { Cap::Draft }, true, { "gmail_create_draft" } },
        { { Cap::Read }, false,
            { "tallowmere_create_action_item", "gmail_search_threads", "gmail_get_thread",
                "gmail_list_labels" } },
        { { Cap::Read }, true,
            { "tallowmere_create_action_item", "list_rules", "create_rule", "update_rule", "disable_rule",
                "gmail_search_threads", "gmail_get_thread", "gmail_list_labels" } },
        { { Cap::Unsubscribe }, true, { "list_unsubscribes", "create_unsubscribe" } },
        { { Cap::Trash, Cap::MarkRead, Cap::Trash }, false,
            { "gmail_mark_thread_read", "gmail_trash_thread" } },
        { {}, true, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(tool_list_for_turn(config_with(c.capabilities, c.rule_management))), c.tools);
}

TEST(ApprovalRule, AsksForRuleChangesAlwaysAndForMailChangesInApproveMode)
{
    // tool → (needs approval in "auto", in "approve")
    const std::map<std::string, std::pair<bool, bool>> expected {
        { "tallowmere_create_action_item", { false, false } },
        { "list_rules", { false, false } },
        { "create_rule", { true, true } },
        { "update_rule", { true, true } },
        { "disable_rule", { true, true } },
        { "list_unsubscribes", { false, false } },
        { "create_unsubscribe", { false, false } },
        { "gmail_search_threads", { false, false } },
        { "gmail_get_thread", { false, false } },
        { "gmail_list_labels", { false, false } },
        { "gmail_create_draft", { false, true } },
        { "gmail_label_thread", { false, true } },
        { "gmail_archive_thread", { false, true } },
        { "gmail_mark_thread_read", { false, true } },
        { "gmail_trash_thread", { false, true } },
    };
    ToolsTestApp app;
    // No capability is enabled, yet the expected answers still hold: whether a tool needs approval
    // is decided apart from whether the account may use it.
    app.configure({});
    auto chat = app.start_chat();
    auto signal = make_cancel_signal();
    auto catalogue = build_tool_catalogue();
    // With equal sizes and a lookup that throws on an unknown name, a tool added to the catalogue
    // or dropped from it fails the test until the table is updated.
    ASSERT_EQ(catalogue.size(), expected.size());
    for (const auto& tool : catalogue) {
        auto [in_auto, in_approve] = expected.at(std::string(tool.name));
        EXPECT_EQ(tool_requires_approval(app.context(chat, AgentApprovalMode::Auto, signal.receiver), tool),
            in_auto)
            << tool.name;
        EXPECT_EQ(
            tool_requires_approval(app.context(chat, AgentApprovalMode::Approve, signal.receiver), tool),
            in_approve)
            << tool.name;
    }
}

class CapabilityGate : public testing::Test {
protected:
    // Trash is left out on purpose, so that the gate has a disabled capability to refuse.
    void SetUp() override
    {
        app.configure({ Cap::Read, Cap::MarkRead });
        chat = app.start_chat();
    }

    std::string check(std::string_view name, Cap capability)
    {
        // The definition is built here instead of being taken from the catalogue, so a name and a
        // capability can be paired freely, such as a sending name with an enabled capability.
        AgentToolDefinition tool { name, "Tool", "", capability, json::object(), false };
        auto allowed
            = check_tool_capability(app.context(chat, AgentApprovalMode::Auto, signal.receiver), tool);
        return allowed ? "allowed" : "error: " + allowed.error().message;
    }

    ToolsTestApp app;
    ChatStart chat;
    CancelPair signal = make_cancel_signal();
};

TEST_F(CapabilityGate, RefusesSendingAndDisabledCapabilitiesWithAnEntryEachWay)
{
    struct Case {
        const char* name;
        Cap capability;
        const char* expected;
        const char* metadata;
    };
    // The name is checked apart from the capability: "resend_x" is refused although Read is
    // enabled, because it contains "send". "Send_x" passes, so the match is case-sensitive, and
    // "sen" passes as an incomplete match. A refusal's entry holds the reason, an allowed call's
    // entry the capability.
    const Case cases[] = {
        { "resend_x", Cap::Read, "error: Send actions are not available to the agent.",
            R"({"reason":"Send actions are not available to the agent.","tool":"resend_x"})" },
        { "Send_x", Cap::Read, "allowed", R"({"capability":"Read","tool":"Send_x"})" },
        { "sen", Cap::Read, "allowed", R"({"capability":"Read","tool":"sen"})" },
        { "gmail_mark_thread_read", Cap::MarkRead, "allowed",
            R"({"capability":"MarkRead","tool":"gmail_mark_thread_read"})" },
        { "gmail_trash_thread", Cap::Trash,
            "error: The agent may not move mail to the trash: that is turned off in the agent's settings.",
            R"({"reason":"The agent may not move mail to the trash: that is turned off in the agent's settings.","tool":"gmail_trash_thread"})" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(c.name, c.capability), c.expected) << c.name;
        // The loop adds an entry per case to the same chat, so reading the front one relies on the
        // list being newest first.
        auto entries = list_agent_activity(app.handle, tools_account, chat.chat_id);
        ASSERT_TRUE(entries && !entries->empty());
        ASSERT_TRUE(entries->front().metadata.has_value());
        // The JSON type orders object keys by name when dumping, so the text comparison does not
        // depend on the order in which the fields were written.
        EXPECT_EQ(stored_json(*entries->front().metadata).dump(), c.metadata);
        EXPECT_EQ(entries->front().message_id, chat.message_id);
    }
}

TEST_F(CapabilityGate, GivesTheStoresTextWhenItsEntryCannotBeWritten)
{
    // The context is made while the data folder still exists; after the next two lines the
    // database can no longer be opened.
    auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
    std::filesystem::remove_all(app.paths.data_dir);
    // A plain file now stands where the folder was, so the folder cannot simply be created again.
    std::ofstream(app.paths.data_dir) << "not a folder";
    // The expected text comes from a real failed open, because the wording can differ between
    // systems.
    auto expected = open_agent_database(app.handle);
    ASSERT_FALSE(expected.has_value());

    AgentToolDefinition tool { "gmail_get_thread", "Tool", "", Cap::Read, json::object(), false };
    auto allowed = check_tool_capability(context, tool);
    ASSERT_FALSE(allowed.has_value());
    // Read is enabled and the name is harmless, so the check would pass if its entry could be
    // written. A call that cannot be logged is therefore not allowed.
    EXPECT_EQ(allowed.error().message, expected.error().message);
    // Blocking a call has to write an entry too, and the store's error takes the place of the
    // given reason.
    EXPECT_EQ(block_tool_call(context, tool, "Denied by user.").message, expected.error().message);
}

TEST(ListAgentRuntimeTools, AnswersTheAccountsToolsOrSaysWhatIsMissing)
{
    ToolsTestApp app;
    EXPECT_EQ(app.call("list_agent_runtime_tools", { { "accountId", tools_account } }),
        "error: Configure the agent before listing tools.");
    EXPECT_EQ(app.call("list_agent_runtime_tools", json::object()),
        "error: invalid args `accountId` for command `list_agent_runtime_tools`: command "
        "list_agent_runtime_tools missing required key accountId");

    // The command answers the tools of the configuration as loaded, whose capabilities always hold
    // read and unsubscribe: a record stored with none still offers those tools.
    auto database = app.open();
    // The record is written directly to the store so that it really holds an empty capability
    // list.
    ASSERT_TRUE(
        upsert_agent_config(database.connection, app.credentials, tools_account, config_with({}, false)));
    auto loaded = load_agent_config(app.handle, tools_account);
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ(app.call("list_agent_runtime_tools", { { "accountId", tools_account } }),
        tool_list_response(tool_list_for_turn(**loaded)).dump());
    // The same empty list without loading gives no tools, even with rule management on, so the
    // tools in the previous check come from the loading step.
    EXPECT_EQ(tool_list_response(tool_list_for_turn(config_with({}, true))).dump(), "[]");
}

} // namespace
