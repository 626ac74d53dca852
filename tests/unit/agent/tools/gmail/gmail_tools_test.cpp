/*
 * Runs the Gmail tools end to end against two fakes: a Node child process that plays Gmail over
 * local HTTP, and a FakeGoogle that plays the token endpoint. The fixture points the app's
 * settings at both, stores a token with an hour left and clears the fake's log. A test then calls
 * a tool through run(), which gives back its output or "error: " and the message as one string,
 * and reads requests() for what really reached Gmail. App, tokens, Google fake and cancel signal
 * are new for each test, but one Gmail process serves the whole suite, so a switch or mailbox
 * change left behind is seen by later tests. Tests that need a renewed token to be accepted start
 * a second Gmail process that is given the Google fake's origin.
 */
#include "accounts/accounts.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/gmail_tools.hpp"
#include "agent/turns/tool_context.hpp"
#include "base/base64.hpp"
#include "mail/gmail/client.hpp"
#include "platform/child_process.hpp"
#include "platform/http_client.hpp"
#include "tests/fakes/fake_google.hpp"
#include "tests/unit/agent/turns/turns_test_app.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr std::string_view account = "gmail:t@example.com";
// The one token the suite's Gmail process is started with. It is also what the fixture stores for
// the account and what control() sends, so the three must stay the same.
constexpr std::string_view mailbox_token = "turns-mailbox-token";
// Milliseconds. Every expiry is given relative to this instant, and the refresh tests hold only
// while the app's clock stands at it: 30'000 left must refresh and 120'000 must not.
constexpr std::uint64_t now = 1'735'689'600'000;

// The fake Gmail as a child process on 127.0.0.1, ended with the test.
class FakeGmailProcess {
public:
    // Returns only after the child has printed its first line, so origin can be used as soon as
    // the object exists.
    explicit FakeGmailProcess(std::vector<std::string> extra = {})
    {
        // Port 0 lets the system choose a free port, so several fakes can run side by side; the
        // child reports its choice on stdout.
        ChildSpec spec { "node",
            { std::string(TALLOWMERE_SOURCE_DIR) + "/tests/fakes/fake_gmail.mjs", "--port", "0",
                "--parent-pid", std::to_string(::getpid()), "--token", std::string(mailbox_token) } };
        spec.arguments.insert(spec.arguments.end(), extra.begin(), extra.end());
        spec.stdin_to = ChildStream::Null;
        // The child's own error output lands in the test's output, where a failed start can be
        // read.
        spec.stderr_to = ChildStream::Inherit;
        auto child = ChildProcess::spawn(spec);
        EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message);
        // A constructor cannot use ASSERT, so a failed spawn is recorded above and origin stays
        // empty.
        if (!child)
            return;
        m_child.emplace(std::move(*child));
        std::string line;
        char c = 0;
        // Reads byte by byte to stop exactly at the line's end. End of file or a read error stops
        // it too, so a child that dies early leaves a short line for the check below to report.
        while (::read(m_child->stdout_pipe().get(), &c, 1) == 1 && c != '\n')
            line += c;
        EXPECT_TRUE(line.starts_with("PORT=")) << line;
        origin = "http://127.0.0.1:" + line.substr(5);
    }

    std::string origin;

private:
    // Empty when the spawn failed.
    std::optional<ChildProcess> m_child;
};

struct GmailToolsTest : ::testing::Test {
    // Runs once, before the first test's fixture is built; the fixture's constructor already reads
    // gmail->origin.
    static void SetUpTestSuite() { gmail = new FakeGmailProcess(); }
    static void TearDownTestSuite() { delete gmail; }
    static inline FakeGmailProcess* gmail = nullptr;

    // The order matters: control() sends to the origin in app.settings, so that is set before the
    // log is cleared. The clearing keeps an earlier test's requests out of this one's counts.
    GmailToolsTest()
    {
        app.settings.gmail_api_origin = gmail->origin;
        app.settings.google_token_origin = google.origin();
        app.settings.oauth_client_id = "turns-client";
        app.settings.oauth_client_secret = "turns-test-secret";
        app.settings.google_request_timeout = 2s;
        // An hour left is far enough from expiry that a plain call makes no refresh.
        store_tokens(std::string(mailbox_token), now + 3'600'000);
        control("DELETE", "/_fake/log", "");
    }

    // Replaces the account's tokens. The refresh token comes newly issued from the fake Google, so
    // that a later renewal presents one it knows. Tests call this again to undo a renewal made by
    // an earlier step.
    void store_tokens(std::string access_token, std::uint64_t expires_at)
    {
        ASSERT_TRUE(save_tokens(app.credentials, account,
            { Secret(std::move(access_token)), Secret(google.issue_refresh_token()), expires_at }));
    }

    // A control call of the fake's mailbox; its answer's body.
    std::string control(std::string method, std::string path, std::string body)
    {
        // A client of its own, so control calls do not pass through the tool code under test. They
        // carry the suite's token whatever token the app has stored, and go to whichever fake the
        // settings name at that moment.
        HttpClientOptions options;
        options.protocols = "http";
        HttpClient client(app.runtime, app.settings, options);
        HttpRequest request { std::move(method), app.settings.gmail_api_origin + path,
            { { "Authorization", "Bearer " + std::string(mailbox_token) },
                { "Content-Type", "application/json" } },
            std::move(body) };
        auto answer = run_task(app.runtime, client.send(std::move(request)));
        EXPECT_TRUE(answer.has_value());
        // A failed send has already failed the test; the empty body only lets the caller go on.
        return answer ? answer->body : "";
    }

    // Makes the fake answer one route as the rule says. The tests below count on a rule without
    // "times" being spent by the next matching request, and on "times" 0 keeping it until the
    // switches are deleted.
    void switch_route(json rule) { control("POST", "/_fake/switches", rule.dump()); }

    // The requests the mailbox got, as "METHOD path" lines, and their bodies.
    std::vector<std::string> requests()
    {
        std::vector<std::string> lines;
        // Reading also empties the log at the end, so each call returns only what arrived since
        // the call before.
        for (const auto& entry : json::parse(control("GET", "/_fake/log", ""))) {
            if (entry["path"].get<std::string>().starts_with("/_fake/"))
                continue;
            // A body is added only when there is one: a read gives "GET /path", a change "POST
            // /path {...}".
            lines.push_back(entry["method"].get<std::string>() + " " + entry["path"].get<std::string>()
                + (entry["body"].is_string() && !entry["body"].get<std::string>().empty()
                        ? " " + entry["body"].get<std::string>()
                        : ""));
        }
        control("DELETE", "/_fake/log", "");
        return lines;
    }

    // Waits for the tool to finish. The second timing is the longest a request may take, so a test
    // of timeouts passes its own.
    std::string run(std::string_view tool, const json& arguments, TurnTimings timings = { 300ms, 1000ms })
    {
        auto context = this->context(timings);
        return describe(run_task(app.runtime, execute_gmail_tool(context, definition(tool), arguments)));
    }

    AgentToolContext context(TurnTimings timings)
    {
        auto key = derive_account_key(app.credentials, account);
        EXPECT_TRUE(key.has_value());
        // The receiver belongs to the fixture's signal, so signal.sender.cancel() reaches a tool
        // that is already running with this context.
        return { app.handle, std::string(account), *key, AgentConfig {}, "chat", "msg", signal.receiver,
            AgentApprovalMode::Auto, TurnToken {}, timings };
    }

    static AgentToolDefinition definition(std::string_view tool)
    {
        for (auto& candidate : build_tool_catalogue()) {
            if (candidate.name == tool)
                return candidate;
        }
        // An unknown name still gives a definition holding just that name, which lets a test see
        // how the runner answers a tool it does not implement.
        return { tool };
    }

    static std::string describe(const Result<std::string>& result)
    {
        return result ? *result : "error: " + result.error().message;
    }

    TurnsTestApp app;
    // The same client id and secret as the fixture's constructor puts in the settings; they must
    // be changed together.
    FakeGoogle google { "turns-client", "turns-test-secret" };
    CancelPair signal = make_cancel_signal();
};

}

// Integers are clamped to 1 through 25, and whatever is not a JSON integer in the signed 64-bit
// range falls back to 10.
TEST_F(GmailToolsTest, SearchAsksForACountOfOneToTwentyFive)
{
    struct Case {
        const char* max_results; // JSON text, or nullptr for absent
        const char* sent;
    };
    // 100 is cut to 25 and -3 raised to 1. 2.0 and 1e1 parse as floating point, so they get 10
    // despite their whole values. 9223372036854775807 is the largest signed 64-bit integer and is
    // clamped to 25; one more no longer fits and counts as no number given.
    const Case cases[] = {
        { "0", "1" },
        { "-3", "1" },
        { "100", "25" },
        { "2.5", "10" },
        { "\"5\"", "10" },
        { "1e1", "10" },
        { "2.0", "10" },
        { "null", "10" },
        { nullptr, "10" },
        { "9223372036854775807", "25" },
        { "9223372036854775808", "10" },
        { "7", "7" },
    };
    for (const auto& c : cases) {
        json arguments { { "query", "in:inbox" } };
        // A JSON null and a member left out are different inputs, so both are tried.
        if (c.max_results)
            arguments["maxResults"] = json::parse(c.max_results);
        run("gmail_search_threads", arguments);
        auto sent = requests();
        // Stops here when the count is wrong, because the next line reads sent[0].
        ASSERT_EQ(sent.size(), 1u) << (c.max_results ? c.max_results : "absent");
        EXPECT_EQ(sent[0], "GET /gmail/v1/users/me/threads?q=in%3Ainbox&maxResults=" + std::string(c.sent))
            << (c.max_results ? c.max_results : "absent");
    }
    // The query is trimmed, then form-encoded: the inner space becomes "+", ":" becomes %3A and
    // "~" becomes %7E.
    run("gmail_search_threads", { { "query", " a:b c~ " } });
    EXPECT_EQ(
        requests(), std::vector<std::string> { "GET /gmail/v1/users/me/threads?q=a%3Ab+c%7E&maxResults=10" });
}

TEST_F(GmailToolsTest, ThreadIdsMustBeLettersAndDigitsBeforeAnythingIsSent)
{
    struct Case {
        const char* tool;
        json arguments;
        const char* expected; // the error, or "" for the one request in `sent`
        // Null when the call must be refused; read only when expected is empty.
        const char* sent;
    };
    // Ids are trimmed first, so " abc123 " passes while "a b" does not, and 129 letters are too
    // many. An id of spaces alone counts as missing, not invalid. A draft's threadId is optional
    // but checked once given. Labels are trimmed and compared without regard to case, and one
    // forbidden label refuses the whole call, as with "L1" and "Trash". A string for "to" is no
    // array; an array holding only a blank and a number is an empty one.
    const Case cases[] = {
        { "gmail_get_thread", { { "threadId", " abc123 " } }, "",
            "GET /gmail/v1/users/me/threads/abc123?format=full" },
        { "gmail_get_thread", { { "threadId", "x/y" } }, "Invalid thread id.", nullptr },
        { "gmail_get_thread", { { "threadId", "a b" } }, "Invalid thread id.", nullptr },
        { "gmail_archive_thread", { { "threadId", ".." } }, "Invalid thread id.", nullptr },
        { "gmail_trash_thread", { { "threadId", "ä" } }, "Invalid thread id.", nullptr },
        { "gmail_mark_thread_read", { { "threadId", std::string(129, 'a') } }, "Invalid thread id.",
            nullptr },
        { "gmail_create_draft",
            { { "to", { "a@b.c" } }, { "subject", "s" }, { "body", "b" }, { "threadId", "../x" } },
            "Invalid thread id.", nullptr },
        { "gmail_get_thread", { { "threadId", "  " } }, "Missing required field: threadId", nullptr },
        { "gmail_get_thread", json::array(), "Missing required field: threadId", nullptr },
        { "gmail_label_thread", { { "threadId", "t1" }, { "labelIds", { "TRASH" } } },
            "Labels TRASH and SPAM cannot be applied with this tool.", nullptr },
        { "gmail_label_thread", { { "threadId", "t1" }, { "labelIds", { " spam " } } },
            "Labels TRASH and SPAM cannot be applied with this tool.", nullptr },
        { "gmail_label_thread", { { "threadId", "t1" }, { "labelIds", { "L1", "Trash" } } },
            "Labels TRASH and SPAM cannot be applied with this tool.", nullptr },
        { "gmail_label_thread", { { "threadId", "t1" }, { "labelIds", { "STARRED", "L1" } } }, "",
            R"(POST /gmail/v1/users/me/threads/t1/modify {"addLabelIds":["STARRED","L1"]})" },
        { "gmail_archive_thread", { { "threadId", "t1" } }, "",
            R"(POST /gmail/v1/users/me/threads/t1/modify {"removeLabelIds":["INBOX"]})" },
        { "gmail_mark_thread_read", { { "threadId", "t1" } }, "",
            R"(POST /gmail/v1/users/me/threads/t1/modify {"removeLabelIds":["UNREAD"]})" },
        { "gmail_trash_thread", { { "threadId", "t1" } }, "",
            R"(POST /gmail/v1/users/me/threads/t1/trash {})" },
        { "gmail_create_draft", { { "to", "a@b" }, { "subject", "s" }, { "body", "b" } },
            "Missing required array: to", nullptr },
        { "gmail_create_draft", { { "to", { "  ", 3 } }, { "subject", "s" }, { "body", "b" } },
            "Required array is empty: to", nullptr },
        { "gmail_search_threads", json::object(), "Missing required field: query", nullptr },
        { "gmail_send_message", json::object(), "No Gmail tool implementation for gmail_send_message",
            nullptr },
    };
    for (const auto& c : cases) {
        auto output = run(c.tool, c.arguments);
        // Read after every call, also to empty the log for the next case.
        auto sent = requests();
        if (*c.expected) {
            EXPECT_EQ(output, "error: " + std::string(c.expected)) << c.tool << " " << c.arguments.dump();
            // The refusal has to come before the network: an error after a request was sent would
            // fail here.
            EXPECT_TRUE(sent.empty()) << c.tool << " " << c.arguments.dump();
        } else {
            // The fake knows no such thread; what matters is the one request it got.
            EXPECT_EQ(sent, std::vector<std::string> { c.sent }) << c.tool;
        }
    }
}

// Every Gmail row's request, made from its schema's required members alone, is one the fake
// answers with success: a thread it holds, a label it has. A new tool whose route the fake lacks
// fails here with Gmail's 404, naming the tool; a new required member asks for its value below.
TEST_F(GmailToolsTest, EveryGmailToolsMinimalCallReachesARouteOfTheFake)
{
    // One value per member name, shared by all tools that require it, so a name must take the same
    // type in each.
    const json values {
        { "body", "Hello" },
        { "labelIds", { "STARRED" } },
        { "query", "in:inbox" },
        { "subject", "Hi" },
        { "threadId", "18c0a1b2c3d4e501" },
        { "to", { "a@example.com" } },
    };
    // A mailbox of its own, so the changes made here reach no other case.
    store_tokens(json::parse(control("POST", "/_fake/mailbox", "{}"))["token"], now + 3'600'000);
    // Counted so that a catalogue without Gmail rows fails instead of passing an empty loop.
    std::size_t gmail_rows = 0;
    for (const auto& row : build_tool_catalogue()) {
        if (row.handling.runner != AgentToolRunner::Gmail)
            continue;
        ++gmail_rows;
        json arguments = json::object();
        // A schema without "required" is read as requiring nothing.
        for (const auto& key : row.input_schema.value("required", json::array())) {
            // Must stop the test: reading an absent key from a const json object is undefined.
            ASSERT_TRUE(values.contains(key)) << row.name << ": give its required " << key << " a value";
            arguments[key] = values[key];
        }
        ASSERT_NE(row.handling.gmail_request, nullptr) << row.name;
        // Builds the request by itself first, so a row that cannot build one is told apart from a
        // route the fake refuses.
        auto request = row.handling.gmail_request(arguments);
        EXPECT_TRUE(request.has_value()) << row.name << ": " << (request ? "" : request.error().message);
        auto output = run(row.name, arguments);
        EXPECT_FALSE(output.starts_with("error: ")) << row.name << " " << arguments.dump() << ": " << output;
    }
    EXPECT_GT(gmail_rows, 0u);
}

TEST_F(GmailToolsTest, ADraftIsOnePlainTextMessageInUnpaddedBase64Url)
{
    // Addresses are trimmed and the blank cc gives no Cc header. The line break in the subject
    // becomes two spaces, so it cannot begin a header of its own. The body loses its outer white
    // space and its "\n" is sent as "\r\n".
    auto output = run("gmail_create_draft",
        { { "to", { " a@b.c ", "d@e.f" } }, { "cc", { "  " } }, { "bcc", { "x@y.z" } },
            { "subject", "a\r\nb" }, { "body", "  line 1\nline 2  " } });
    ASSERT_FALSE(output.starts_with("error: ")) << output;
    // The fake hands the message back decoded; its encoded form is checked from the logged request
    // further down.
    auto sent = json::parse(control("GET", "/_fake/sent", ""));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["raw"],
        "To: a@b.c, d@e.f\r\nSubject: a  b\r\nBcc: x@y.z\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "line 1\r\nline 2");
    auto body = requests().at(0);
    // Holds positions inside body, which must stay alive and unchanged while the match is read.
    std::smatch raw;
    ASSERT_TRUE(std::regex_search(body, raw, std::regex(R"re("raw":"([^"]*)")re"))) << body;
    // Only the URL-safe alphabet: a "+", a "/" or the padding "=" would fail.
    EXPECT_TRUE(std::regex_match(raw[1].str(), std::regex("^[A-Za-z0-9_-]*$")));
}

TEST_F(GmailToolsTest, GmailsAnswersBecomeOutputsOrOneErrorText)
{
    struct Case {
        json rule;
        const char* expected;
    };
    const Case cases[] = {
        { { { "route", "labels.list" }, { "status", 599 }, { "body", "odd" } },
            "error: Gmail returned HTTP 599 <unknown status code>: odd" },
        { { { "route", "labels.list" }, { "status", 500 }, { "body", std::string(5000, 'x') } },
            "error: Gmail returned HTTP 500 Internal Server Error: " },
        { { { "route", "labels.list" }, { "status", 200 }, { "body", "" } },
            "error: Gmail response was invalid: " },
    };
    for (const auto& c : cases) {
        switch_route(c.rule);
        auto output = run("gmail_list_labels", json::object());
        // Only the start is compared, as the JSON parser's own message follows the last case's
        // text.
        EXPECT_TRUE(output.starts_with(c.expected)) << output.substr(0, 200);
        // Of the 5000 characters 1200 are kept, then "..." marks the cut.
        if (c.rule["status"] == 500) {
            EXPECT_EQ(output, std::string(c.expected) + std::string(1200, 'x') + "...");
        }
    }
    // A refusal other than of the token neither refreshes nor forgets the tokens.
    EXPECT_EQ(load_tokens(app.credentials, account)->access_token.view(), mailbox_token);
    EXPECT_EQ(google.count("/token"), 0);

    // The three rules are spent by now, so this is the fake's ordinary answer.
    auto labels = run("gmail_list_labels", json::object());
    ASSERT_FALSE(labels.starts_with("error: ")) << labels;
    // Parsing and writing it again changes nothing, so the output is compact JSON with its keys in
    // sorted order.
    EXPECT_EQ(labels, json::parse(labels).dump());
}

TEST_F(GmailToolsTest, RefreshesATokenDueWithinAMinute)
{
    // A fake Gmail that takes the refreshed token, which the suite's would refuse.
    FakeGmailProcess knowing({ "--google", google.origin() });
    app.settings.gmail_api_origin = knowing.origin;
    struct Case {
        std::uint64_t left;
        int refreshes;
    };
    // The limit is a minute: 30 seconds left means one refresh before the call, two minutes left
    // means none.
    const Case cases[] = { { 30'000, 1 }, { 120'000, 0 } };
    for (const auto& c : cases) {
        // Stored anew each round, as the round before may have replaced the token.
        GmailToolsTest::store_tokens(std::string(mailbox_token), now + c.left);
        // The count runs on through the test, so each round compares with its own start.
        int before = google.count("/token", "refresh_token");
        run("gmail_list_labels", json::object());
        EXPECT_EQ(google.count("/token", "refresh_token") - before, c.refreshes) << c.left;
        auto stored = load_tokens(app.credentials, account);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->access_token.view() != mailbox_token, c.refreshes == 1) << c.left;
    }
}

// Gmail refuses a token an hour from its stored expiry: it is renewed once and the call sent once
// more; a second refusal is the tool's error. Against a fake Gmail that knows the renewed token
// through the fake Google, and the suite's, which knows none.
TEST_F(GmailToolsTest, ARefusedTokenIsRenewedOnceAndTheCallSentAgain)
{
    FakeGmailProcess knowing({ "--google", google.origin() });
    app.settings.gmail_api_origin = knowing.origin;
    // Goes to the second fake, since control() follows the origin set just above. The rule refuses
    // one request only, so the repeated call is answered normally.
    switch_route({ { "route", "labels.list" }, { "status", 401 }, { "body", "expired" } });
    auto labels = run("gmail_list_labels", json::object());
    EXPECT_TRUE(labels.starts_with(R"({"labels":[)")) << labels.substr(0, 200);
    EXPECT_EQ(google.count("/token", "refresh_token"), 1);
    // The renewed token must also be stored, or the next call would start with the refused one
    // again.
    EXPECT_EQ(load_tokens(app.credentials, account)->access_token.view(), google.access_tokens().back());

    app.settings.gmail_api_origin = gmail->origin;
    store_tokens(std::string(mailbox_token), now + 3'600'000);
    // The rule refuses the first attempt; the second carries a renewed token that this fake
    // refuses by itself.
    switch_route({ { "route", "labels.list" }, { "status", 401 }, { "body", "denied" } });
    auto refused = run("gmail_list_labels", json::object());
    EXPECT_TRUE(refused.starts_with("error: Gmail returned HTTP 401 Unauthorized: ")) << refused;
    // One renewal from the first half and one from this call: the second refusal asks for no
    // third.
    EXPECT_EQ(google.count("/token", "refresh_token"), 2);
    // Only the first attempt is listed; the repeated one came with a token that belongs to no
    // mailbox here.
    EXPECT_EQ(requests(), std::vector<std::string> { "GET /gmail/v1/users/me/labels" });

    store_tokens(std::string(mailbox_token), now + 3'600'000);
    // A 403 refuses the action and not the token, so the renewal count stays at 2.
    switch_route({ { "route", "labels.list" }, { "status", 403 }, { "body", "no" } });
    EXPECT_EQ(run("gmail_list_labels", json::object()), "error: Gmail returned HTTP 403 Forbidden: no");
    EXPECT_EQ(google.count("/token", "refresh_token"), 2);
}

// Gmail refusing every token, the renewed one too: the tool calls fail with Gmail's 401, and
// Google is asked for one renewal in all, not one per call.
TEST_F(GmailToolsTest, ToolCallsGmailKeepsRefusingShareOneRenewal)
{
    store_tokens(std::string(mailbox_token), now + 3'600'000);
    // With "times" 0 the rule outlasts all five calls below.
    switch_route({ { "route", "labels.list" }, { "status", 401 }, { "body", "denied" }, { "times", 0 } });
    for (int i = 0; i < 5; ++i) {
        auto refused = run("gmail_list_labels", json::object());
        EXPECT_TRUE(refused.starts_with("error: Gmail returned HTTP 401 Unauthorized: ")) << refused;
    }
    // A renewal per refused call would make this 5.
    EXPECT_EQ(google.count("/token", "refresh_token"), 1);
    control("DELETE", "/_fake/switches", ""); // the fake Gmail serves the whole suite
}

TEST_F(GmailToolsTest, ARevokedGrantForgetsTheTokens)
{
    // One second left forces a refresh before anything is sent to Gmail.
    store_tokens(std::string(mailbox_token), now + 1'000);
    FakeGoogle::Scenario scenario;
    scenario.token_status = 400;
    scenario.token_body = R"({"error":"invalid_grant"})";
    google.set_scenario(scenario);
    EXPECT_EQ(run("gmail_list_labels", json::object()),
        R"(error: Token refresh failed: {"error":"invalid_grant"})");
    // The refused grant removed the stored tokens, so this call fails without asking Google.
    EXPECT_EQ(run("gmail_list_labels", json::object()), "error: Not authenticated");
    // Covers both calls: neither got as far as Gmail.
    EXPECT_TRUE(requests().empty());
}

TEST_F(GmailToolsTest, AHeldAnswerTimesOutAndACancelEndsTheWaitAtOnce)
{
    switch_route({ { "route", "labels.list" }, { "stall", true } });
    // The fake never answers, so the 400 ms limit ends the call.
    auto timed_out = run("gmail_list_labels", json::object(), { 300ms, 400ms });
    EXPECT_TRUE(timed_out.starts_with("error: Gmail request failed: Operation timed out after")) << timed_out;

    // The first stall was used up by the call above.
    switch_route({ { "route", "labels.list" }, { "stall", true } });
    // The "this->" is needed: inside its own initializer the name context already means the new
    // local. The same goes for definition below.
    auto context = this->context({ 300ms, 60s });
    auto definition = GmailToolsTest::definition("gmail_list_labels");
    // Starts the tool without waiting for it, so the test can cancel while it runs.
    auto pending = start_task(app.runtime, execute_gmail_tool(context, definition, json::object()));
    // The request is on its way once the fake has logged it.
    for (int i = 0; i < 1500 && requests().empty(); ++i)
        std::this_thread::sleep_for(20ms);
    signal.sender.cancel();
    // Long before the minute the request may take: only the cancel can end it by then.
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(describe(pending.get()), "error: Agent turn cancelled.");
}
