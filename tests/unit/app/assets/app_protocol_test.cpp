/*
 * Checks how a request address becomes a response: which embedded file answers, with what type,
 * and which content policy goes with it. The first tests use the table built from the fixture
 * folder and compare served bodies with the files on disk. Later ones build small tables in place
 * from text packed by brotli(), so that damaged data and odd bytes can be tried. The policy is
 * tested both as a header on served pages and directly through apply_page_policy.
 */
#include "app/assets/app_protocol.hpp"
#include "app/assets/page_policy.hpp"
#include "tests/unit/app/assets/test_support.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <regex>
#include <set>

namespace {

// Hashes worked out beside the code with `openssl dgst -sha256 -binary FILE | base64`.
constexpr const char* app_hash = "'sha256-GV+D6WUjFS+ZH36ChX4VQd5n/HvA58JqR7DPeAYuWik='";
constexpr const char* index_hash = "'sha256-gcXi0sqEBIGQnXuUiLs2pjkGcX4x/DnjzaC8cg/tyXw='";
constexpr const char* updater_hash = "'sha256-p5QIjZyokuHn4fTFZ+PgZVlFLzTYaPxK8Q2wAS3s8+c='";
constexpr const char* bridge_hash = "'sha256-Tn8gRN5r6dE2imb4njyrojK8RbleL0zGqSn8tlbFOVI='";

// Runs each address through the fixture table and compares the body, the type, the allowed origin
// and the presence of a policy. All of these answers have status 200, even for names that do not
// exist, because those fall back to a page.
TEST(ServeAppProtocolRequest, AnswersEachPathWithTheFileItNamesItsTypeAndThePolicyOfAPage)
{
    struct Case {
        const char* uri;
        const char* file; // fixture file whose bytes make the body
        const char* type;
        // Follows the file that is really served, not the type: "/missing.svg" is typed as SVG
        // from its path, yet its body is index.html, so it still carries the policy.
        bool has_policy;
    };
    // Paths are tidied before lookup: the query, the fragment and a trailing slash are dropped,
    // "%20" becomes a space, a backslash counts as a slash, and "/./assets//app-bbbb2222.js"
    // becomes "assets/app-bbbb2222.js". A name without a direct match can still find a page, as
    // "/about" finds about.html and "/docs" finds docs/index.html, before index.html is used as
    // the last resort.
    const Case cases[] = {
        { "app://localhost", "index.html", "text/html", true },
        { "app://localhost/", "index.html", "text/html", true },
        { "app://localhost/index.html", "index.html", "text/html", true },
        { "app://localhost/settings", "index.html", "text/html", true },
        { "app://localhost/assets/index-aaaa1111.js?v=2#top", "assets/index-aaaa1111.js", "text/javascript",
            false },
        { "app://localhost/assets/index-aaaa1111.js/", "assets/index-aaaa1111.js", "text/javascript", false },
        { "app://localhost/assets/index-dddd4444.css", "assets/index-dddd4444.css", "text/css", false },
        { "app://localhost/favicon.ico", "index.html", "text/html", true },
        { "app://localhost/missing.svg", "index.html", "image/svg+xml", true },
        { "app://localhost/icon.svg", "icon.svg", "image/svg+xml", false },
        { "app://localhost/with%20space.txt", "with space.txt", "text/plain", false },
        { "app://localhost/about", "about.html", "text/html", true },
        { "app://localhost/docs", "docs/index.html", "text/html", true },
        { "app://localhost/docs/", "docs/index.html", "text/html", true },
        { "app://localhost/./assets//app-bbbb2222.js", "assets/app-bbbb2222.js", "text/javascript", false },
        { "app://localhost/assets\\updater-cccc3333.js", "assets/updater-cccc3333.js", "text/javascript",
            false },
        { "app://localhost/data.json", "data.json", "application/json", false },
        { "app://localhost/image.png", "image.png", "image/png", false },
        // The leading bytes win over the extension.
        { "app://localhost/picture.txt", "picture.txt", "image/png", false },
        // A file in the folder that the build did not list is not embedded.
        { "app://localhost/assets/stray-eeee5555.js", "index.html", "text/html", true },
        // Memory only: climbing out names nothing and falls back to the page.
        { "app://localhost/..%2F..%2Fetc%2Fpasswd", "index.html", "text/html", true },
        { "app://localhost/%ff%fe", "index.html", "text/html", true },
        // Another origin gives the empty path, so the page.
        { "https://example.com/assets/index-aaaa1111.js", "index.html", "text/html", true },
    };
    for (const auto& c : cases) {
        auto response = serve_app_protocol_request(fixture_assets(), c.uri);
        EXPECT_EQ(response.status, 200) << c.uri;
        EXPECT_EQ(response.body, read_fixture(c.file)) << c.uri;
        auto* type = find_header(response, "Content-Type");
        // A missing header would be a null pointer, so this must stop the test before the next
        // line reads through it. It also ends the loop, leaving later cases unchecked.
        ASSERT_NE(type, nullptr) << c.uri;
        EXPECT_EQ(*type, c.type) << c.uri;
        auto* origin = find_header(response, "Access-Control-Allow-Origin");
        ASSERT_NE(origin, nullptr) << c.uri;
        EXPECT_EQ(*origin, "app://localhost") << c.uri;
        // Only presence is compared here; the full text of the policy is pinned by the next test.
        EXPECT_EQ(find_header(response, "Content-Security-Policy") != nullptr, c.has_policy) << c.uri;
    }
}

TEST(ServeAppProtocolRequest, GivesThePagesPolicyWithTheBridgeAndTheThreeScriptHashes)
{
    auto response = serve_app_protocol_request(fixture_assets(), "app://localhost/");
    auto* policy = find_header(response, "Content-Security-Policy");
    ASSERT_NE(policy, nullptr);
    // The whole header is compared, so order matters too: in script-src the bridge's hash comes
    // straight after 'self', followed by the hashes of app, index and updater. Adding a source to
    // the policy or changing a fixture script means changing this text or the constants above.
    EXPECT_EQ(*policy,
        std::string("default-src 'self'; script-src 'self' ") + bridge_hash + " " + app_hash + " "
            + index_hash + " " + updater_hash
            + "; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' asset: http://asset.localhost https: http: data: blob: cid: mail-image:; "
              "font-src 'self' data:; "
              "connect-src 'self' ipc: http://ipc.localhost https://gmail.test https://api.test "
              "https://token.test https://update.test http://127.0.0.1:* http://localhost:*; "
              "frame-src 'self' about: data: blob:; object-src 'none'; base-uri 'none'; form-action 'none'");
    EXPECT_EQ(fixture_assets().email_link_bridge_hash, bridge_hash);
}

// Reads the numbers out of the served page, since the expected policy can only be put together
// from what the body holds. The policy must admit those same numbers, or the browser would refuse
// the elements that carry them.
TEST(ServeAppProtocolRequest, FillsEachNoncePlaceholderWithItsOwnNumberAndAdmitsIt)
{
    auto response = serve_app_protocol_request(fixture_assets(), "app://localhost/nonce.html");
    std::smatch match;
    std::vector<std::string> numbers;
    std::string body = response.body;
    std::regex nonce_attribute("nonce=\"([0-9]+)\"");
    // Matches come in document order, so the first two numbers belong to scripts and the third to
    // a style, which the policy checks below rely on.
    for (std::sregex_iterator it(body.begin(), body.end(), nonce_attribute), end; it != end; ++it)
        numbers.push_back((*it)[1]);
    // Must hold before numbers[0] to numbers[2] are read.
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(body.find("__TALLOWMERE_"), std::string::npos);
    EXPECT_NE(numbers[0], numbers[1]);

    auto* policy = find_header(response, "Content-Security-Policy");
    ASSERT_NE(policy, nullptr);
    // Script nonces stand between the bridge's hash and the recorded hashes, in the order they
    // appear in the page.
    EXPECT_NE(policy->find("script-src 'self' " + std::string(bridge_hash) + " 'nonce-" + numbers[0]
                  + "' 'nonce-" + numbers[1] + "' " + app_hash),
        std::string::npos)
        << *policy;
    // The closing semicolon is part of the search, so nothing may follow the nonce within
    // style-src.
    EXPECT_NE(policy->find("style-src 'self' 'unsafe-inline' 'nonce-" + numbers[2] + "';"), std::string::npos)
        << *policy;
}

// Packs text the way the embedded files are stored, so tests can build their own entries.
std::string brotli(std::string_view raw)
{
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
    // Goes in as the room available and comes back as the number of bytes written, to which the
    // buffer is then cut.
    size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
        reinterpret_cast<const uint8_t*>(raw.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// An entry that does not unpack cleanly is handled as if it were not in the table, so the usual
// fallback to the page applies instead of sending partial bytes.
TEST(ServeAppProtocolRequest, TreatsDamagedEntriesAsMissing)
{
    const std::string page = brotli("<!doctype html><p>page</p>");
    const std::string script = brotli("let x = 1;");
    // Half of a valid stream starts well but never reaches its end.
    const std::string truncated = script.substr(0, script.size() / 2);
    // Here the stream itself is whole, but four more bytes follow it, and that alone is enough to
    // reject the entry.
    const std::string trailing = script + "junk";

    struct Case {
        const char* name;
        std::string index_data; // what "/index.html" holds
        std::string script_data; // what "/app.js" holds
        int status;
        const char* body;
        const char* type;
    };
    // With a damaged script the request for app.js gets the page, and the type changes to
    // text/html with it. Only when the page is damaged as well is there nothing left to serve; the
    // status is then 500 and the message names the path without its leading slash.
    const Case cases[] = {
        { "both intact", page, script, 200, "let x = 1;", "text/javascript" },
        { "garbage script", page, "not brotli at all", 200, "<!doctype html><p>page</p>", "text/html" },
        { "truncated script", page, truncated, 200, "<!doctype html><p>page</p>", "text/html" },
        { "bytes after the stream", page, trailing, 200, "<!doctype html><p>page</p>", "text/html" },
        { "nothing decompresses", "x", "y", 500, "Asset not found: app.js", "text/plain" },
    };
    for (const auto& c : cases) {
        const EmbeddedFile files[] = { { "/app.js", c.script_data }, { "/index.html", c.index_data } };
        const EmbeddedAssets assets { files, {}, {}, "default-src 'self'", "" };
        auto response = serve_app_protocol_request(assets, "app://localhost/app.js");
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
        auto* type = find_header(response, "Content-Type");
        ASSERT_NE(type, nullptr) << c.name;
        EXPECT_EQ(*type, c.type) << c.name;
        // The origin header is required on the 500 answer too, not just on successful ones.
        auto* origin = find_header(response, "Access-Control-Allow-Origin");
        ASSERT_NE(origin, nullptr) << c.name;
        EXPECT_EQ(*origin, "app://localhost") << c.name;
    }
}

// Hashes are added to the directive of their kind, and a directive that is missing is created with
// 'self' first. With no hashes the policy stays as it was.
TEST(ApplyPagePolicy, AddsScriptAndStyleSourcesOnlyWhereTheyAreNeeded)
{
    const RecordedHash script { "'sha256-S'", HashKind::Script };
    const RecordedHash style { "'sha256-T'", HashKind::Style };
    struct Case {
        const char* policy;
        std::vector<RecordedHash> hashes;
        const char* expected;
    };
    const Case cases[] = {
        { "default-src 'self'", {}, "default-src 'self'" },
        { "default-src 'self'", { script }, "default-src 'self'; script-src 'self' 'sha256-S'" },
        { " script-src  https://a ;style-src 'self'", { script, style },
            "script-src https://a 'self' 'sha256-S'; style-src 'self' 'sha256-T'" },
        { "script-src 'self' 'sha256-B'; ; img-src data:", { script },
            "script-src 'self' 'sha256-B' 'sha256-S'; img-src data:" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_page_policy(c.policy, c.hashes, "<p>").content_security_policy, c.expected)
            << c.policy;
}

TEST(ResolveAppAsset, ReadsHtmlAsUtf8WithReplacementCharacters)
{
    // C3 A9 is a valid "é" and must pass unchanged, while the lone FF must come back as EF BF BD.
    // The text is repaired after unpacking, so the stored bytes can hold the bad byte.
    const std::string page = brotli("<!doctype html><p>caf\xc3\xa9 \xff</p>");
    const EmbeddedFile files[] = { { "/index.html", page } };
    const EmbeddedAssets assets { files, {}, {}, "default-src 'self'", "" };
    auto resolved = resolve_app_asset(assets, "/");
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->bytes, "<!doctype html><p>caf\xc3\xa9 \xef\xbf\xbd</p>");
}

} // namespace
