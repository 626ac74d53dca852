/*
 * Checks the table of commands, its lookup by name, and the dispatcher that runs a command and
 * passes on its answer. The table tests walk command_names() or command_rows(), so a new row is
 * covered without an edit here. The dispatch tests build an Invocation on a TestApp and catch the
 * reply in a lambda, a promise or, where several calls overlap, an AnswerLog. Rows that
 * is_test_hook() picks out are left out of the size limits, and the tests that call them are
 * compiled only with TALLOWMERE_TEST_HOOKS.
 */
#include "app/bridge_message.hpp"
#include "app/command_table.hpp"
#include "commands/command_index.hpp"
#include "commands/dispatch.hpp"

#include "tests/support/test_app.hpp"
#include "tests/unit/app/answer_log.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <set>

namespace {

// The rows of test-hook builds only: the test_ commands, and the direct tool call, which would let a
// page script run destructive tools without asking.
bool is_test_hook(std::string_view name)
{
    return name.starts_with("test_") || name == "execute_agent_runtime_tool";
}

// Fills the handler column for the CommandIndex test, which looks rows up but does not run them.
void answer_nothing(Invocation&&) { }

} // namespace

TEST(CommandTable, ListsItsNames)
{
    auto names = command_names();
    std::cout << "command table (" << names.size() << " rows):";
    for (auto name : names)
        std::cout << " " << name;
    std::cout << "\n";

    // A set drops duplicates, so equal sizes mean that no name occurs in two rows.
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    EXPECT_TRUE(unique.contains("get_client_id"));
    EXPECT_TRUE(unique.contains("list_agent_runtime_tools"));
    EXPECT_TRUE(unique.contains("respond_agent_tool_approval"));
#ifndef TALLOWMERE_TEST_HOOKS
    // In a build without hooks the name must be absent from the table altogether, not merely
    // refused when called.
    EXPECT_FALSE(unique.contains("execute_agent_runtime_tool"));
#endif
    std::size_t application_commands = 0;
    for (auto name : names) {
        if (is_test_hook(name))
            continue;
        ++application_commands;
        EXPECT_GE(name.size(), 6u) << name;
        EXPECT_LE(name.size(), 27u) << name;
        // The cast is needed because std::islower is undefined for a negative value, which a plain
        // char can hold.
        for (char c : name)
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || c == '_') << name;
    }
    // Adding a command beyond the 38th fails here, as does a name outside 6 to 27 bytes above, so
    // these limits have to be changed together with the table.
    EXPECT_LE(application_commands, 38u);
}

TEST(CommandTable, FindsEveryNameExactlyAndNoNearMiss)
{
    auto table_names = command_names();
    std::set<std::string, std::less<>> names(table_names.begin(), table_names.end());
    // A variant that is itself a table name is found as that name, never as the original.
    auto expect_only_exact = [&](const std::string& variant, std::string_view original) {
        // A variant may happen to be another command's name. It must then be found as that
        // command; otherwise the lookup must return null.
        const CommandRow* row = find_command(variant);
        if (names.contains(variant))
            EXPECT_TRUE(row != nullptr && row->name == variant) << variant;
        else
            EXPECT_EQ(row, nullptr) << "'" << variant << "' found as " << original;
    };
    for (const auto& name : names) {
        const CommandRow* row = find_command(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->name, name);
        for (std::size_t at = 0; at < name.size(); ++at) {
            // Tries the 255 other values at each position, so a name of 6 bytes gives 6 * 255 =
            // 1530 variants. This catches a lookup that skips a position or compares only part of
            // the name.
            for (int byte = 0; byte < 256; ++byte) {
                if (byte == static_cast<unsigned char>(name[at]))
                    continue;
                std::string mutated = name;
                mutated[at] = static_cast<char>(byte);
                expect_only_exact(mutated, name);
            }
            std::string upper = name;
            upper[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[at])));
            // An underscore has no upper case, so at its position the name is unchanged and there
            // is nothing to try.
            if (upper != name)
                expect_only_exact(upper, name);
        }
        expect_only_exact(name + " ", name);
        expect_only_exact(" " + name, name);
        expect_only_exact(name + "\n", name);
        expect_only_exact(name.substr(0, name.size() - 1), name);
        // The NUL has to be added as a std::string of length 1, because appending the literal "\0"
        // would add nothing. A lookup that stopped at a NUL would wrongly find the name.
        expect_only_exact(name + std::string(1, '\0'), name);
        expect_only_exact(name + name, name);
    }
    // The last of these has 34 bytes, more than the 27 that an application command may have, so it
    // tests a length for which the table should have no group.
    for (const char* unknown :
        { "", "logou", "plugin:app|version", "x_x_x_x", "list_ollama_modelsx_y_z_0123456789" })
        expect_only_exact(unknown, "(none)");
}

TEST(CommandIndex, ComparesOnlyNamesOfTheSameLength)
{
    // Three rows have 5 bytes, one has 4 and one has 8, and they are not sorted by length, so the
    // index has to do the grouping. Being constexpr, it is built at compile time.
    static constexpr CommandIndex index { std::to_array<CommandRow>({
        { "alpha", answer_nothing },
        { "gamma", answer_nothing },
        { "beta", answer_nothing },
        { "alphabet", answer_nothing },
        { "delta", answer_nothing },
    }) };
    for (const char* name : { "alpha", "gamma", "beta", "alphabet", "delta" }) {
        ASSERT_NE(index.find(name), nullptr) << name;
        EXPECT_EQ(index.find(name)->name, name);
    }
    // alph has the length of beta, and Alpha and gammb have that of the 5-byte rows, so their
    // bytes must be compared. The others have lengths that no row has.
    for (const char* name : { "alph", "alphab", "alphabe", "alphabets", "Alpha", "gammb", "", "b" })
        EXPECT_EQ(index.find(name), nullptr) << name;
    // Far longer than the longest row, alphabet with its 8 bytes; such a length must lead to null
    // and not to a read past the index.
    EXPECT_EQ(index.find(std::string(100, 'a')), nullptr);
}

TEST(GetClientId, AnswersTheBuildsClientIdWhateverThePayload)
{
    TestApp app;
    app.settings.oauth_client_id = "1234-abc.apps.googleusercontent.com";
    // The payloads range from an empty object to raw bytes that are not JSON. The one with its own
    // clientId shows that a page cannot choose the id that is answered.
    const Payload payloads[] = {
        nlohmann::json::object(),
        nlohmann::json::array(),
        nlohmann::json("x"),
        nlohmann::json::parse(R"({"accountId":5,"clientId":"other"})"),
        RawBytes { { 0x00, 0xff, 0x7b } },
    };
    for (const auto& payload : payloads) {
        std::optional<CommandReply> answer;
        Invocation invocation { "get_client_id", payload, ReplyChannel([&](CommandReply r) { answer = r; }),
            &app.handle };
        ASSERT_TRUE(dispatch_command(std::move(invocation)));
        // Sync: answered before the dispatcher returns.
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->ok);
        EXPECT_EQ(answer->json, R"("1234-abc.apps.googleusercontent.com")");
    }
}

TEST(DispatchCommand, LeavesUnknownNamesUnansweredAndUntouched)
{
    TestApp app;
    for (const char* name : { "Get_client_id", "get_client_id ", "get_client", "", "logout2" }) {
        bool answered = false;
        Invocation invocation { name, nlohmann::json::object(),
            ReplyChannel([&](CommandReply) { answered = true; }), &app.handle };
        EXPECT_FALSE(dispatch_command(std::move(invocation))) << name;
        EXPECT_FALSE(answered) << name;
        // Reading after std::move is deliberate here. The move is only a cast, and the dispatcher
        // must take nothing out of an invocation whose name it does not know, so that the caller
        // can still use it.
        EXPECT_EQ(invocation.name, name);
    }
}

// A lookup compares only names of the same length, so the largest group of equal length is the
// most comparisons that one lookup can need. A fifth command of some length fails here.
TEST(CommandTable, ComparesAtMostFourNamesOfAnyLength)
{
    std::map<std::size_t, std::vector<std::string_view>> by_length;
    for (auto name : command_names())
        if (!is_test_hook(name))
            by_length[name.size()].push_back(name);
    for (const auto& [length, names] : by_length)
        EXPECT_LE(names.size(), 4u) << "names of " << length << " bytes";
}

#ifdef TALLOWMERE_TEST_HOOKS
TEST(TestHookCommands, EchoAtOnceOrAfterTheirDelayEachToItsOwnCaller)
{
    TestApp app;
    AnswerLog log;
    auto call = [&](const char* name, nlohmann::json payload, std::string label) {
        return dispatch_command(
            Invocation { name, std::move(payload), log.channel(std::move(label)), &app.handle });
    };
    // The answers are expected in order of arrival, not of the calls: the plain echo and the
    // refusal come at once, then the 10 ms call, then the 200 ms one. The label bound to each
    // channel shows that no answer went to another caller.
    ASSERT_TRUE(call("test_delayed_echo", { { "delayMs", 200 }, { "tag", "first" } }, "first call"));
    ASSERT_TRUE(call("test_delayed_echo", { { "delayMs", 10 }, { "tag", { { "n", 2 } } } }, "second call"));
    ASSERT_TRUE(call("test_echo", { { "tag", "now" } }, "echo"));
    ASSERT_TRUE(call("test_delayed_echo", { { "tag", "x" } }, "no delay"));

    std::vector<std::string> answers;
    for (const auto& answer : log.wait_for(4))
        answers.push_back(answer.call + ": " + answer.reply.json);
    EXPECT_EQ(answers,
        (std::vector<std::string> {
            R"(echo: "now")",
            R"(no delay: "invalid args `delayMs` for command `test_delayed_echo`: command test_delayed_echo missing required key delayMs")",
            R"(second call: {"n":2})",
            R"(first call: "first")",
        }));
}
// The whole way in: the bridge's reader, then the real dispatcher. A payload at the limit is
// answered as usual; deeper ones get the reader's refusal; the core answers the next call.
TEST(TestHookCommands, DeepPayloadsGetAnAnswerAndTheCoreAnswersTheNextCall)
{
    TestApp app;
    AnswerLog log;
    const std::string secret = "00112233445566778899aabbccddeeff";
    // The payload object is one level and the arrays make up the rest: 2 levels give {"tag":[0]},
    // and 64 levels give 63 arrays around the 0. The number also serves as the call id and as the
    // label in the log.
    auto post = [&](std::size_t levels) {
        std::string text = R"({"secret":")" + secret + R"(","page":1,"id":)" + std::to_string(levels)
            + R"(,"cmd":"test_echo","payload":{"tag":)" + std::string(levels - 1, '[') + "0"
            + std::string(levels - 1, ']') + "}}";
        auto reply = log.channel(std::to_string(levels));
        auto call = parse_bridge_message(text, secret);
        if (!call) {
            // Even when the message cannot be parsed, the address of the call must be found in its
            // text, or there would be nobody to send the refusal to.
            ASSERT_TRUE(find_call_address(text, secret).has_value());
            return reply.reject(call.error().message);
        }
        ASSERT_TRUE(
            dispatch_command(Invocation { call->name, std::move(call->payload), reply, &app.handle }));
    };
    // 64 is the last depth allowed and 65 the first refused. With 200'000 levels the text is about
    // 400 kB, well under 16 MiB, so the depth alone causes the refusal. The 2 at the end shows
    // that calls still work afterwards.
    for (std::size_t levels : { 64, 65, 10'000, 200'000, 2 })
        post(levels);
    auto answers = log.wait_for(5);
    ASSERT_EQ(answers.size(), 5u);
    const std::string refused
        = R"("Refused a bridge message: it is nested deeper than 64 levels or larger than 16 MiB")";
    // The indexes follow the order of the posts, which holds because an echo and a refusal are
    // both answered at once.
    EXPECT_TRUE(answers[0].reply.ok);
    EXPECT_EQ(answers[0].reply.json, std::string(63, '[') + "0" + std::string(63, ']'));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(answers[i].reply.ok) << answers[i].call;
        EXPECT_EQ(answers[i].reply.json, refused) << answers[i].call;
    }
    EXPECT_EQ(answers[4].reply.json, "[0]");
}

#endif

namespace {

// A value the reader of `spec` takes, and one it refuses (nullopt for an argument that takes any).
nlohmann::json accepted_value(const ArgSpec& spec)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a type is added. An Enum argument must list at least one value, since front() of an
    // empty list is undefined.
    switch (spec.type) {
    case ArgType::String:
        return "x";
    case ArgType::Number:
        return 1;
    case ArgType::Boolean:
        return true;
    case ArgType::Enum:
        return std::string(spec.values.front());
    case ArgType::Object:
    case ArgType::Any:
        return nlohmann::json::object();
    case ArgType::Count:
        break;
    }
    return nullptr;
}

std::optional<nlohmann::json> refused_value(const ArgSpec& spec)
{
    if (spec.type == ArgType::Any)
        return std::nullopt;
    // A number is wrong for a string, and the text "x" is wrong for the other types. For an Enum
    // this holds only as long as "x" is not one of its values.
    return spec.type == ArgType::String ? nlohmann::json(7) : nlohmann::json("x");
}

} // namespace

// A row carries the arguments its adapter reads: for each declared key in turn, with the keys before
// it readable and this one of a wrong type, the adapter rejects naming exactly that key (so a row
// given another command's list, a key in another order or of another type is caught). The body is
// never reached, so nothing is stored or fetched.
TEST(CommandTable, EachRowCarriesTheArgumentsItsAdapterReads)
{
    TestApp app { { .tasks = 1, .blocking = 1 } };
    for (const auto& row : command_rows()) {
        for (std::size_t at = 0; at < row.args.size(); ++at) {
            auto refused = refused_value(row.args[at]);
            if (!refused)
                continue;
            auto payload = nlohmann::json::object();
            // With three arguments and `at` = 2, the first two get values that can be read and the
            // third a wrong one. An adapter that read another key first, or did not read the
            // third, would give a different answer.
            for (std::size_t before = 0; before < at; ++before)
                payload[std::string(row.args[before].key)] = accepted_value(row.args[before]);
            payload[std::string(row.args[at].key)] = *refused;

            std::promise<CommandReply> answered;
            auto answer = answered.get_future();
            Invocation invocation { std::string(row.name), payload,
                ReplyChannel([&](CommandReply reply) { answered.set_value(std::move(reply)); }),
                &app.handle };
            // A row has either a sync or an async handler. For the async one, app.run() must have
            // brought the task to its answer by the time it returns, as the check below does not
            // wait.
            if (row.run_sync)
                row.run_sync(std::move(invocation));
            else
                app.run(row.run_async(std::move(invocation)));
            // Without this check a row that never answered would hang the test in get(), because
            // the promise is still alive and would keep the future waiting.
            ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << row.name;
            auto reply = answer.get();
            EXPECT_FALSE(reply.ok) << row.name << " " << payload.dump();
            std::string expected = "invalid args `" + std::string(row.args[at].key) + "` for command `"
                + std::string(row.name) + "`";
            // Only the start is compared, since the rest of the message depends on the type that
            // was expected.
            EXPECT_TRUE(reply.json.starts_with("\"" + expected))
                << row.name << " " << payload.dump() << " answered " << reply.json;
        }
    }
}
