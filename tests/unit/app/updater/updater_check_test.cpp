/*
 * Checks what the page is told after an update check. A parameterised test feeds scripted manifest
 * answers to the updater and compares the short text made by describe(); two more tests pin the
 * exact request and JSON answer, and the setups in which no request may get through. The running
 * version is 0.1.24 throughout, as the fixture sets it. The server's origin is known only once the
 * fixture exists, so manifest bodies that need it are built when a request comes in.
 */
#include "tests/unit/app/updater/update_fixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>

namespace {

using namespace update_test;

ScriptedAnswer manifest_answer(int status, std::string body)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = { { "Content-Type", "application/json" } };
    return answer;
}

struct CheckCase {
    std::string name;
    int status;
    // Builds the body from the server's origin.
    std::function<std::string(const std::string& origin)> body;
    std::string expected; // "null", "update <version>" or "error <message>"
};

std::string with_version(const std::string& origin, const std::string& version)
{
    Manifest manifest;
    manifest.version = version;
    return manifest_json(origin, manifest);
}

// Both kinds of answer are JSON: an error is a string, a success is null or an object with the
// offered version. Each becomes one short text, such as "update 0.1.25".
std::string describe(const Outcome& outcome)
{
    if (!outcome.ok)
        return "error " + nlohmann::json::parse(outcome.json).get<std::string>();
    auto json = nlohmann::json::parse(outcome.json);
    if (json.is_null())
        return "null";
    return "update " + json.at("version").get<std::string>();
}

class UpdateCheckTest : public ::testing::TestWithParam<CheckCase> { };

TEST_P(UpdateCheckTest, AnswersNullAnUpdateOrWhyNot)
{
    const auto& c = GetParam();
    UpdateServer server;
    std::string origin;
    // Captures `origin` by reference, since it is still empty here and gets its value only when
    // the server has an address. That assignment must come before check().
    server.manifest = [&](const ScriptedRequest&) { return manifest_answer(c.status, c.body(origin)); };
    UpdateFixture fixture(server.handler());
    origin = fixture.origin();
    // An expectation ending in ": " fixes the start only (the rest is the JSON reader's).
    auto actual = describe(fixture.check());
    if (c.expected.ends_with(": ")) {
        EXPECT_TRUE(actual.starts_with(c.expected)) << actual;
    } else {
        EXPECT_EQ(actual, c.expected);
    }
}

auto version_case(std::string version, std::string expected)
{
    auto name = "version_" + (version.empty() ? std::string("empty") : version);
    // gtest accepts only letters, digits and underscores in a parameter name, so "0.1.25+b.7"
    // becomes version_0_1_25_b_7.
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return CheckCase { name, 200,
        [version](const std::string& origin) { return with_version(origin, version); }, std::move(expected) };
}

// An equal or older version answers null, and 0.1.24-rc.1 counts as older than the running 0.1.24.
// 0.1.25+b.7 is offered because 0.1.25 is already higher. In too_large the body is 66,560 spaces
// followed by {}, which is still valid JSON, so the refusal has to come from the size.
INSTANTIATE_TEST_SUITE_P(Manifests, UpdateCheckTest,
    ::testing::Values(CheckCase { "no_content", 204, [](const std::string&) { return ""; }, "null" },
        version_case("0.1.24", "null"), version_case("0.1.23", "null"), version_case("0.1.24-rc.1", "null"),
        version_case("0.1.25", "update 0.1.25"), version_case("0.2.0-rc.1", "update 0.2.0-rc.1"),
        version_case("0.1.25+b.7", "update 0.1.25+b.7"),
        version_case("v0.1.25", "error Invalid version in update manifest"),
        version_case("0.1", "error Invalid version in update manifest"),
        version_case("", "error Invalid version in update manifest"),
        CheckCase { "missing_url", 200,
            [](const std::string& origin) {
                // Starts from a manifest that is accepted in another case, so the missing field is
                // the only reason to refuse it.
                auto json = nlohmann::json::parse(with_version(origin, "0.1.25"));
                json.erase("url");
                return json.dump();
            },
            "error Invalid update manifest: `url` is missing" },
        CheckCase { "http_url", 200,
            [](const std::string& origin) {
                auto text = with_version(origin, "0.1.25");
                // Swaps the eight characters of the scheme and keeps the URL's host, port and
                // path.
                return text.replace(text.find("https://"), 8, "http://");
            },
            "error The update package URL must use https" },
        CheckCase { "server_error", 500, [](const std::string&) { return "oops"; },
            "error Update check failed: HTTP 500" },
        CheckCase { "too_large", 200, [](const std::string&) { return std::string(65 * 1024, ' ') + "{}"; },
            "error Update check failed: the manifest is too large" },
        CheckCase { "not_json", 200, [](const std::string&) { return "<html>"; },
            "error Invalid update manifest: " }),
    [](const auto& info) { return info.param.name; });

TEST(UpdateCheck, SendsTheRunningVersionTargetAndArchAndAnswersTheMetadata)
{
    UpdateServer server;
    std::string origin;
    server.manifest
        = [&](const ScriptedRequest&) { return manifest_answer(200, with_version(origin, "0.1.25")); };
    UpdateFixture fixture(server.handler());
    origin = fixture.origin();
    auto outcome = fixture.check();
    ASSERT_TRUE(outcome.ok) << outcome.json;
    // The whole text is compared, so field names and their order count. `date` comes from the
    // manifest's pub_date and `body` from its notes.
    EXPECT_EQ(outcome.json,
        R"({"rid":1,"currentVersion":"0.1.24","version":"0.1.25","date":"2026-12-01T00:00:00Z","body":"Fixes"})");
    // One request only: a check does not fetch the package.
    ASSERT_EQ(server.targets.size(), 1u);
    EXPECT_EQ(server.targets[0], "/api/update?target=linux&arch=x86_64&current_version=0.1.24");
}

TEST(UpdateCheck, RefusesAnEndpointWithoutTlsOneWhoseCertificateDoesNotHoldAndABuildWithoutAKey)
{
    UpdateServer server;
    // A request that did get through would be answered with "null", which matches none of the
    // expected texts.
    server.manifest = [](const ScriptedRequest&) { return manifest_answer(204, ""); };
    struct Case {
        std::string name;
        std::function<void(UpdateFixture&)> change;
        std::string expected_start;
    };
    const Case cases[] = {
        { "http origin",
            [](UpdateFixture& f) {
                f.config.endpoints = { "http://127.0.0.1:1/api/update?current_version={{current_version}}" };
            },
            "error The configured updater endpoint must use a secure protocol like `https`." },
        { "wrong host name",
            [](UpdateFixture& f) {
                // Takes the port, colon included, from the real origin, so the same server is
                // addressed under a host name its certificate is not expected to cover.
                auto port = f.origin().substr(f.origin().rfind(':'));
                f.config.endpoints = { "https://localhost" + port + "/api/update" };
            },
            "error Can't reach the update server: " },
        { "no test CA", [](UpdateFixture& f) { f.settings.test_ca_file.clear(); },
            "error Can't reach the update server: " },
        { "nothing listens",
            [](UpdateFixture& f) { f.config.endpoints = { "https://127.0.0.1:9/api/update" }; },
            "error Can't reach the update server: " },
        // A package could never be verified, so nothing is offered and nothing downloaded.
        { "no key", [](UpdateFixture& f) { f.config.pubkey.clear(); },
            "error This build cannot update itself: it was built without an update signature key" },
        { "malformed key", [](UpdateFixture& f) { f.config.pubkey = "bm90IGEga2V5"; },
            "error This build cannot update itself: The configured update public key is malformed" },
    };
    for (const auto& c : cases) {
        // Each case gets its own fixture, and its change is made before the first plugin() call,
        // which is when the updater is built. The server object is shared, so the check after the
        // loop covers all the cases.
        UpdateFixture fixture(server.handler());
        c.change(fixture);
        EXPECT_TRUE(describe(fixture.check()).starts_with(c.expected_start)) << c.name;
    }
    EXPECT_TRUE(server.targets.empty()) << "no request may get through";
}

} // namespace
