/*
 * Checks the rules for origins and the way settings are read from the environment. check_origin
 * either returns the text it was given or an error that names the setting. load_settings takes a
 * reader function, so the tests pass it a map through load_with and leave the real environment
 * alone. Which tests of the overrides are built depends on TALLOWMERE_TEST_HOOKS: with it each
 * variable is tried with good and bad values, without it the variables must have no effect.
 */
#include "app/config/origin.hpp"
#include "app/config/settings_loader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>

namespace {

std::string describe(const Result<std::string>& result)
{
    // The value or the error text comes back as one string, so a test can expect either.
    return result ? *result : "error: " + result.error().message;
}

TEST(CheckOrigin, AdmitsSchemeHostAndPortOnlyAsTheRuleAllows)
{
    struct Case {
        const char* text;
        OriginRule rule;
        const char* expected; // the origin, or "error"
    };
    const Case cases[] = {
        { "https://gmail.googleapis.com", OriginRule::Https, "https://gmail.googleapis.com" },
        { "https://127.0.0.1:8443", OriginRule::Https, "https://127.0.0.1:8443" },
        { "http://127.0.0.1:8123", OriginRule::Https, "error" },
        { "https://gmail.googleapis.com/", OriginRule::Https, "error" },
        { "https://gmail.googleapis.com/gmail/v1", OriginRule::Https, "error" },
        { "https://gmail.googleapis.com?x=1", OriginRule::Https, "error" },
        { "https://user@gmail.googleapis.com", OriginRule::Https, "error" },
        { "https://", OriginRule::Https, "error" },
        { "https://:443", OriginRule::Https, "error" },
        { "https://host:0", OriginRule::Https, "error" },
        { "https://host:65536", OriginRule::Https, "error" },
        { "https://host:44a", OriginRule::Https, "error" },
        { "HTTPS://host", OriginRule::Https, "error" },
        { "gmail.googleapis.com", OriginRule::Https, "error" },
        { "", OriginRule::Https, "error" },
        { "http://127.0.0.1:8123", OriginRule::HttpsOrLoopbackHttp, "http://127.0.0.1:8123" },
        { "http://localhost:9", OriginRule::HttpsOrLoopbackHttp, "http://localhost:9" },
        { "http://[::1]:9", OriginRule::HttpsOrLoopbackHttp, "http://[::1]:9" },
        { "https://oauth2.googleapis.com", OriginRule::HttpsOrLoopbackHttp, "https://oauth2.googleapis.com" },
        { "http://example.com", OriginRule::HttpsOrLoopbackHttp, "error" },
        { "http://127.0.0.2:80", OriginRule::HttpsOrLoopbackHttp, "error" },
        { "http://localhost.example.com", OriginRule::HttpsOrLoopbackHttp, "error" },
        { "ftp://127.0.0.1", OriginRule::HttpsOrLoopbackHttp, "error" },
        { "http://127.0.0.1:11434", OriginRule::Loopback, "http://127.0.0.1:11434" },
        { "https://localhost:11434", OriginRule::Loopback, "https://localhost:11434" },
        { "https://ollama.example.com", OriginRule::Loopback, "error" },
        // Shapes a generic URL parser reads as valid that are still no origin of ours.
        { "https://host:", OriginRule::Https, "error" },
        { "https://host?", OriginRule::Https, "error" },
        { "https://host#", OriginRule::Https, "error" },
        { "https://host#top", OriginRule::Https, "error" },
        { "https://@host", OriginRule::Https, "error" },
        { "https://gm%61il.test", OriginRule::Https, "error" },
        { "https://gmail_api.test", OriginRule::Https, "error" },
        { "https://gmail!.test", OriginRule::Https, "error" },
        { "https://.gmail.test", OriginRule::Https, "error" },
        { "https://gmail.test.", OriginRule::Https, "error" },
        { "https://-gmail.test", OriginRule::Https, "error" },
        { "https://host:08443", OriginRule::Https, "https://host:08443" },
        { "https://Gmail.Test", OriginRule::Https, "https://Gmail.Test" },
        { "http://[::1", OriginRule::Loopback, "error" },
        { "http://[::1]x", OriginRule::Loopback, "error" },
        { "http://[0:0:0:0:0:0:0:1]:9", OriginRule::Loopback, "error" },
        { "http://[v1.x]", OriginRule::Loopback, "error" },
        { "HTTP://127.0.0.1", OriginRule::Loopback, "error" },
        { "http://127.0.0.1:11434/", OriginRule::Loopback, "error" },
    };
    for (const auto& c : cases) {
        auto result = check_origin("test origin", c.text, c.rule);
        // The error text is dropped here, so these rows fix only whether an origin is accepted;
        // the next test covers the wording.
        EXPECT_EQ(result ? *result : "error", c.expected) << c.text;
    }
}

TEST(CheckOrigin, NamesTheSettingAndTheValueItRefuses)
{
    // The first argument goes into the message as it stands, and the refused value is quoted at
    // the end so that the user can see what was read.
    EXPECT_EQ(describe(check_origin("Gmail API origin", "http://gmail.test", OriginRule::Https)),
        "error: The Gmail API origin must be an https origin (https://host or https://host:port), not "
        "\"http://gmail.test\"");
}

using Environment = std::map<std::string, std::string>;

// Loads settings as if the process had exactly these variables.
Result<Settings> load_with(const Environment& environment)
{
    // The map is captured by reference, so the reader is good only while load_with runs.
    return load_settings([&](const char* name) {
        auto found = environment.find(name);
        // A variable that is not in the map reads as an empty string, so unset and empty cannot be
        // told apart by load_settings.
        return found == environment.end() ? std::string() : found->second;
    });
}

TEST(LoadSettings, GivesTheBuildsOriginsWhenNothingOverridesThem)
{
    auto settings = load_with({});
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    // The origins themselves belong to the build, so only their scheme is checked.
    EXPECT_TRUE(settings->gmail_api_origin.starts_with("https://"));
    EXPECT_TRUE(settings->google_token_origin.starts_with("https://"));
    EXPECT_EQ(settings->test_allow_loopback, false);
    EXPECT_EQ(settings->test_ca_file, "");
}

#ifdef TALLOWMERE_TEST_HOOKS

TEST(LoadSettings, TestHookBuildsTakeEachOverrideAndRefuseBadOnes)
{
    struct Case {
        Environment environment;
        // A pointer to a member lets each row name the string field its variable should fill, and
        // one loop can then read them all.
        std::string Settings::*field;
        const char* expected; // the field's value, or "error: " + message
    };
    // The accepted rows use a different port for each origin, so a value stored in the wrong field
    // would show up. The CA file must exist, hence the path of a fixture. The Ollama origin
    // follows the loopback rule, so its error allows http or https but no other host. In the last
    // row the field is never read, because loading fails first.
    const Case cases[] = {
        { { { "TALLOWMERE_OAUTH_CLIENT_ID", "client-1" } }, &Settings::oauth_client_id, "client-1" },
        { { { "TALLOWMERE_OAUTH_CLIENT_SECRET", "s3cret" } }, &Settings::oauth_client_secret, "s3cret" },
        { { { "TALLOWMERE_GOOGLE_AUTH_ORIGIN", "http://127.0.0.1:1" } }, &Settings::google_auth_origin,
            "http://127.0.0.1:1" },
        { { { "TALLOWMERE_GOOGLE_TOKEN_ORIGIN", "http://127.0.0.1:2" } }, &Settings::google_token_origin,
            "http://127.0.0.1:2" },
        { { { "TALLOWMERE_GOOGLE_API_ORIGIN", "http://localhost:3" } }, &Settings::google_api_origin,
            "http://localhost:3" },
        { { { "TALLOWMERE_GMAIL_API_ORIGIN", "https://gmail.test:4" } }, &Settings::gmail_api_origin,
            "https://gmail.test:4" },
        { { { "TALLOWMERE_UPDATE_ORIGIN", "http://127.0.0.1:5" } }, &Settings::update_origin,
            "http://127.0.0.1:5" },
        { { { "TALLOWMERE_FAVICON_ORIGIN", "http://127.0.0.1:6" } }, &Settings::favicon_origin,
            "http://127.0.0.1:6" },
        { { { "TALLOWMERE_OLLAMA_ORIGIN", "http://127.0.0.1:7" } }, &Settings::ollama_origin,
            "http://127.0.0.1:7" },
        { { { "TALLOWMERE_TEST_CA_FILE", FIXTURE_DIR "/index.html" } }, &Settings::test_ca_file,
            FIXTURE_DIR "/index.html" },
        { { { "TALLOWMERE_TEST_WEB_EXTENSIONS_DIR", "/opt/extensions" } }, &Settings::test_web_extensions_dir,
            "/opt/extensions" },
        { { { "TALLOWMERE_GMAIL_API_ORIGIN", "http://gmail.test" } }, &Settings::gmail_api_origin,
            "error: The Gmail API origin must be an https origin, or an http origin on 127.0.0.1, localhost "
            "or "
            "[::1], not \"http://gmail.test\"" },
        { { { "TALLOWMERE_UPDATE_ORIGIN", "http://127.0.0.1:5/api" } }, &Settings::update_origin,
            "error: The update origin must be an https origin, or an http origin on 127.0.0.1, localhost or "
            "[::1], "
            "not \"http://127.0.0.1:5/api\"" },
        { { { "TALLOWMERE_OLLAMA_ORIGIN", "http://ollama.example.com" } }, &Settings::ollama_origin,
            "error: The Ollama origin must be an http or https origin on 127.0.0.1, localhost or [::1], not "
            "\"http://ollama.example.com\"" },
        { { { "TALLOWMERE_TEST_CA_FILE", "/no/such/ca.pem" } }, &Settings::test_ca_file,
            "error: TALLOWMERE_TEST_CA_FILE names no file: /no/such/ca.pem" },
        { { { "TALLOWMERE_TEST_ALLOW_LOOPBACK", "yes" } }, &Settings::test_ca_file,
            "error: TALLOWMERE_TEST_ALLOW_LOOPBACK must be 1 or 0, not \"yes\"" },
    };
    for (const auto& c : cases) {
        auto settings = load_with(c.environment);
        // The member pointer is applied only when loading succeeded; otherwise the error text
        // takes the place of the value.
        auto described = settings ? (*settings).*c.field : "error: " + settings.error().message;
        // Each row sets a single variable, so the first key names the one under test. A row with
        // an empty environment would have no first key to read.
        EXPECT_EQ(described, c.expected) << c.environment.begin()->first;
    }
}

TEST(LoadSettings, TestHookBuildsAllowLoopbackOnlyWhenAskedTo)
{
    // An empty value counts as not set and leaves loopback off, just like "0"; other text such as
    // "yes" is an error, as the table above shows.
    for (const auto& [value, expected] :
        std::map<std::string, bool> { { "1", true }, { "0", false }, { "", false } }) {
        auto settings = load_with({ { "TALLOWMERE_TEST_ALLOW_LOOPBACK", value } });
        ASSERT_TRUE(settings.has_value()) << value;
        EXPECT_EQ(settings->test_allow_loopback, expected) << value;
    }
}

TEST(LoadSettings, TestHookBuildsTakeThePageTimingsAsWholeNumbersAboveZero)
{
    // Each variable is paired with the duration it fills, and the loop runs the same values
    // through all four.
    const std::pair<std::string, std::chrono::milliseconds Settings::*> switches[] = {
        { "TALLOWMERE_TEST_MAIL_POLL_MS", &Settings::test_mail_poll },
        { "TALLOWMERE_TEST_MAIL_REQUEST_MS", &Settings::test_mail_request },
        { "TALLOWMERE_TEST_MAIL_TRANSFER_MS", &Settings::test_mail_transfer },
        { "TALLOWMERE_TEST_MAIL_SENT_CHECK_MS", &Settings::test_mail_sent_check },
    };
    for (const auto& [variable, field] : switches) {
        // The table is built anew for each variable because the errors contain its name. Empty
        // text leaves the duration at 0, whereas a written "0" is refused, so a count of 0 can
        // only mean that nothing was set. Trailing letters and a minus sign are refused, and
        // 99999999999, which is more than 32 bits can hold, gets the same message.
        const std::map<std::string, std::string> cases {
            { "", "0" },
            { "250", "250" },
            { "0", "error: " + variable + " must be a whole number above 0, not \"0\"" },
            { "12x", "error: " + variable + " must be a whole number above 0, not \"12x\"" },
            { "-5", "error: " + variable + " must be a whole number above 0, not \"-5\"" },
            { "99999999999", "error: " + variable + " must be a whole number above 0, not \"99999999999\"" },
        };
        for (const auto& [value, expected] : cases) {
            auto settings = load_with({ { variable, value } });
            // count gives the plain number of milliseconds, so "250" has to come back as 250 with
            // no change of unit.
            auto described = settings ? std::to_string(((*settings).*field).count())
                                      : "error: " + settings.error().message;
            EXPECT_EQ(described, expected) << variable << "=" << value;
        }
    }
}

#else

TEST(LoadSettings, ReleaseBuildsReadNoOverride)
{
    // These are values that a build with test hooks would accept, so a variable that was read by
    // mistake would change the result instead of causing an error.
    const Environment environment {
        { "TALLOWMERE_OAUTH_CLIENT_ID", "client-1" },
        { "TALLOWMERE_GMAIL_API_ORIGIN", "http://127.0.0.1:4" },
        { "TALLOWMERE_TEST_ALLOW_LOOPBACK", "1" },
        { "TALLOWMERE_TEST_CA_FILE", FIXTURE_DIR "/index.html" },
    };
    auto overridden = load_with(environment);
    // Loading with no variables gives the build's own values, which the test compares against
    // because it cannot know them in advance.
    auto plain = load_with({});
    ASSERT_TRUE(overridden.has_value());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(overridden->oauth_client_id, plain->oauth_client_id);
    EXPECT_EQ(overridden->gmail_api_origin, plain->gmail_api_origin);
    // For these two fields the expected values are fixed: no loopback and no CA file, whatever the
    // environment says.
    EXPECT_FALSE(overridden->test_allow_loopback);
    EXPECT_EQ(overridden->test_ca_file, "");
}

#endif

} // namespace
