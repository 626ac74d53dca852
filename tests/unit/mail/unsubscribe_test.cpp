/*
 * Tests how an unsubscribe link is vetted and then acted on. The validator is first checked alone,
 * against a fixed table and against Node's URL parser. The fixture tests then run the whole
 * command through its reply channel and look at the reply as well as the side effects: the
 * requests the endpoint recorded and the URLs the opener received. Both records grow during a
 * test, so a test that makes several calls compares the accumulated list.
 */
#include "mail/commands.hpp"
#include "mail/unsubscribe_exec.hpp"
#include "tests/fakes/fake_unsubscribe.hpp"
#include "tests/support/node_answer.hpp"
#include "tests/unit/mail/mail_test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Both texts are also pasted into single-quoted JavaScript strings in the Node comparison, so an
// apostrophe or backslash in either would break that script.
const std::string invalid = "create_unsubscribe requires a valid unsubscribeUrl.";
const std::string unsafe = "create_unsubscribe requires a safe https:// or mailto: unsubscribeUrl.";

// "ok <href>", or the refusal.
std::string check(std::string_view text)
{
    auto url = validate_unsubscribe_url(text);
    // Returns the parser's normalised form rather than the input, so the tables also pin how a
    // link is rewritten.
    return url ? "ok " + url->href() : url.error().message;
}

struct UnsubscribeTest : ::testing::Test {
    MailTestApp t;
    FakeUnsubscribe endpoint { test_server_certificate(), test_server_key() };

    // The endpoint is on loopback, which the address guard otherwise refuses; the guard test
    // switches this off again.
    UnsubscribeTest() { t.settings.test_allow_loopback = true; }

    // Runs the command through its adapter; "ok <json>" or "error <message>".
    std::string perform(const std::string& url, const std::string& action)
    {
        // Shared with the reply callback, so the promise lives until both this function and the
        // command have let go of it.
        auto answer = std::make_shared<std::promise<CommandReply>>();
        Invocation invocation { "perform_unsubscribe_action",
            nlohmann::json { { "unsubscribeUrl", url }, { "action", action } },
            ReplyChannel([answer](CommandReply reply) { answer->set_value(std::move(reply)); }), &t.handle };
        t.start(run_perform_unsubscribe_action(std::move(invocation)));
        // Blocks until the command replies. There is no time limit here, so a command that drops
        // its reply hangs the test.
        auto reply = answer->get_future().get();
        if (reply.ok)
            return "ok " + reply.json;
        // Errors arrive as a JSON string and are parsed to shed the quotes and escapes. Success
        // keeps its raw JSON, which is why a command without a result reads "ok null".
        return "error " + nlohmann::json::parse(reply.json).get<std::string>();
    }
};

} // namespace

TEST(ValidateUnsubscribeUrl, AcceptsHttpsWithAHostAndMailtoWithAnAddressOnly)
{
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        { "https://list.example/unsub?u=1", "ok https://list.example/unsub?u=1" },
        { "https:x.test", "ok https://x.test/" },
        { "  HTTPS://X.test/a\n", "ok https://x.test/a" },
        { "https:\\\\x.test\\p", "ok https://x.test/p" },
        { "mailto:leave@list.example?subject=unsubscribe",
            "ok mailto:leave@list.example?subject=unsubscribe" },
        { "http://list.example/unsub", unsafe },
        { "https://user@list.example/", unsafe },
        { "https://user:pw@list.example/", unsafe },
        { "https://:pw@list.example/", unsafe },
        { "mailto:nobody", unsafe },
        { "mailto:?to=a@b.test", unsafe },
        { "javascript:alert('a@b')", unsafe },
        { "file:///etc/passwd", unsafe },
        { "ftp://list.example/", unsafe },
        { "not a url", invalid },
        { "https://", invalid },
        { "https://x.test:99999/", invalid },
        { "", invalid },
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c.text), c.expected) << c.text;
}

// The same decision made in Node from its own WHATWG parser must match ours for every input.
TEST(ValidateUnsubscribeUrl, AgreesWithTheSameCheckMadeOnNodesUrl)
{
    if (std::system("node --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "node is not installed";
    // The last input is split into two literals because the c of "cher" is a hex digit and would
    // otherwise be read as part of the \xBC escape. Other inputs aim at parser quirks: a newline
    // inside the scheme, a leading control character, and 0x7f.1, which is a way to write
    // 127.0.0.1.
    const std::vector<std::string> inputs
        = { "https://list.example/unsub?u=1", "https:x.test", "https://@x.test", "HTTPS://X.test",
              "ht\ntps://x.test/a", "https:\\\\x.test\\p", " \x01https://x.test/ ", "http://x.test/",
              "https://u@x.test/", "https://u:p@x.test/", "https://:p@x.test/", "https://0x7f.1/",
              "https://[::1]/u", "mailto:a@b.test?attach=/etc/passwd&subject=Hi", "mailto:a", "mailto:%40",
              "MAILTO:A@B.TEST", "mailto:a@b.test#x", "javascript:a@b", "data:text/plain,a@b", "file:///a@b",
              "https://", "https:", "https://x.test:99999/", "x.test", "//x.test/", "https://a%zz/",
              "https://b\xC3\xBC"
              "cher.test/" };
    // The script reads the inputs from the JSON file named by its second argument and answers with
    // an array in the same order. It tests the undecoded pathname, so "mailto:%40" holds no @ and
    // is unsafe.
    auto expected = node_answer(std::string()
            + "const inputs = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
              "console.log(JSON.stringify(inputs.map((s) => {\n"
              "  let u; try { u = new URL(s); } catch { return '"
            + invalid
            + "'; }\n"
              "  if (u.protocol === 'https:' && u.hostname !== '' && u.username === '' && u.password === "
              "'')\n"
              "    return 'ok ' + u.href;\n"
              "  if (u.protocol === 'mailto:' && u.pathname.includes('@')) return 'ok ' + u.href;\n"
              "  return '"
            + unsafe
            + "';\n"
              "})));\n",
        nlohmann::json(inputs));
    // Stops here on a short or malformed answer, since the loop indexes both lists by the same i.
    ASSERT_TRUE(expected.is_array() && expected.size() == inputs.size()) << expected.dump();
    int mismatches = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (check(inputs[i]) != expected[i].get<std::string>()) {
            ++mismatches;
            // The input is dumped as JSON so that newlines and control characters show up escaped.
            // The loop goes on, so one run lists every disagreement.
            ADD_FAILURE() << nlohmann::json(inputs[i]).dump() << ": node \"" << expected[i].get<std::string>()
                          << "\", ours \"" << check(inputs[i]) << "\"";
        }
    }
    std::printf("unsubscribe differential: %zu inputs, %d mismatches with node\n", inputs.size(), mismatches);
}

TEST_F(UnsubscribeTest, TheUrlIsCheckedBeforeTheActionAndActionsAreExact)
{
    struct Case {
        std::string url;
        std::string action;
        std::string expected;
    };
    // The first row is wrong in both parts and must report the URL. The third differs from the
    // real action only in case, and the name is echoed back as given.
    const Case cases[] = {
        { "not a url", "bogus", "error " + invalid },
        { "http://x.test/", "one_click_post", "error " + unsafe },
        { "https://x.test/", "ONE_CLICK_POST", "error Unknown unsubscribe action: ONE_CLICK_POST" },
        { "https://x.test/", "", "error Unknown unsubscribe action: " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(perform(c.url, c.action), c.expected) << c.url << " " << c.action;
    // A mailto link passes the URL check, so this refusal comes from the later post step and
    // carries its prefix.
    auto mailto = perform("mailto:a@b.test", "one_click_post");
    EXPECT_EQ(mailto.rfind("error Could not approve unsubscribe: ", 0), 0u) << mailto;
    EXPECT_TRUE(endpoint.requests().empty());
    EXPECT_TRUE(t.opener.opened().empty());
}

TEST_F(UnsubscribeTest, TheOneClickPostCarriesExactlyTheRfc8058Form)
{
    ASSERT_EQ(perform(endpoint.origin() + "/status/200", "one_click_post"), "ok null");
    auto requests = endpoint.requests();
    // Must hold before requests[0] is read below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/status/200");
    EXPECT_EQ(requests[0].body, "List-Unsubscribe=One-Click");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("User-Agent"), "Tallowmere/0.1");
    EXPECT_FALSE(requests[0].has_header("Cookie"));
    EXPECT_FALSE(requests[0].has_header("Authorization"));
}

TEST_F(UnsubscribeTest, TheStatusDecidesTheOutcomeAndRedirectsAreNotFollowed)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    // The line runs between 399 and 400: a redirect such as 302 already counts as success. 599 has
    // no standard reason phrase, so the message carries a placeholder.
    const Case cases[] = {
        { "/status/200", "ok null" },
        { "/status/204", "ok null" },
        { "/status/302", "ok null" },
        { "/status/399", "ok null" },
        { "/status/400", "error Unsubscribe request failed with HTTP 400 Bad Request." },
        { "/status/404", "error Unsubscribe request failed with HTTP 404 Not Found." },
        { "/status/500", "error Unsubscribe request failed with HTTP 500 Internal Server Error." },
        { "/status/599", "error Unsubscribe request failed with HTTP 599 <unknown status code>." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(perform(endpoint.origin() + c.path, "one_click_post"), c.expected) << c.path;
    // The record covers all the rows, so a single request for /followed in any of them fails the
    // test.
    for (const auto& request : endpoint.requests())
        EXPECT_NE(request.target, "/followed");
}

TEST_F(UnsubscribeTest, AStalledEndpointTimesOut)
{
    // Has to be set before the command runs, and is removed right after it so that later tests
    // keep the usual timeout.
    setenv("TALLOWMERE_TEST_UNSUBSCRIBE_TIMEOUT_MS", "400", 1);
    auto started = std::chrono::steady_clock::now();
    auto outcome = perform(endpoint.origin() + "/stall", "one_click_post");
    unsetenv("TALLOWMERE_TEST_UNSUBSCRIBE_TIMEOUT_MS");
    EXPECT_EQ(outcome.rfind("error Could not approve unsubscribe: ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("timed out"), std::string::npos) << outcome;
    // A loose bound, far above the 400 ms asked for, so that a slow machine does not fail the
    // test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
        << "the endpoint never answers";
}

TEST_F(UnsubscribeTest, TheGuardRefusesLoopbackWithoutTheTestAllowance)
{
    t.settings.test_allow_loopback = false;
    EXPECT_EQ(perform(endpoint.origin() + "/status/200", "one_click_post"),
        "error Could not approve unsubscribe: blocked address");
    // The refusal must come before connecting: the server has not even accepted a connection, let
    // alone read a request.
    EXPECT_EQ(endpoint.server().accepted_connections(), 0u);
}

TEST_F(UnsubscribeTest, TheOpenerGetsTheCheckedUrlAndMailtoKeepsOnlySubjectAndBody)
{
    struct Case {
        std::string url;
        std::string opened;
    };
    // Field names are decoded and compared without regard to case: %61ttach is attach and is
    // dropped, %62ody is body and is kept, SUBJECT comes out as subject. Values keep their
    // encoding, so Bye%20now is unchanged, and the fragment goes.
    const Case cases[] = {
        { "https:x.test", "https://x.test/" },
        { " https://x.test/a b", "https://x.test/a%20b" },
        { "mailto:a@b.test?attach=/etc/passwd&subject=Hi", "mailto:a@b.test?subject=Hi" },
        { "mailto:a@b.test?%61ttach=/etc/passwd&SUBJECT=Hi&body=Bye%20now#frag",
            "mailto:a@b.test?subject=Hi&body=Bye%20now" },
        { "mailto:a@b.test?cc=c@d.test&bcc=e@f.test&%62ody=x", "mailto:a@b.test?body=x" },
        { "mailto:a@b.test", "mailto:a@b.test" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(perform(c.url, "open_url"), "ok null") << c.url;
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.opened);
    // Compares the whole list, so order counts, and an extra or repeated opening would fail as
    // well.
    EXPECT_EQ(t.opener.opened(), expected);

    // An address that a mail program could decode into fields is not handed on at all.
    EXPECT_EQ(perform("mailto:a@b.test%3Fattach%3D/etc/passwd", "open_url"),
        "error Not allowed to open a mailto: link whose address holds ?, #, % or blanks");
    EXPECT_EQ(t.opener.opened(), expected);

    // The opener's own text is passed on as it is, without the prefix that failed posts get.
    t.opener.fail_with("xdg-open is not installed");
    EXPECT_EQ(perform("https://x.test/", "open_url"), "error xdg-open is not installed");
}
