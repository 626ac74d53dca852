// The page the program really embeds (ui/dist of this build).
#include "app/assets/app_protocol.hpp"
#include "tests/unit/app/assets/test_support.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <regex>

namespace {

// Works out a policy source straight from OpenSSL, so the expected hashes do not come from the
// code under test. The 32-byte digest becomes 44 base64 characters and a closing zero, which fits
// the 64-byte buffer.
std::string openssl_hash_source(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

// Returns the words that follow a directive's name, or nothing if the policy lacks it. From
// "script-src 'self' 'sha256-S'; img-src data:", asking for script-src gives 'self' and
// 'sha256-S'.
std::vector<std::string> sources_of(const std::string& policy, const std::string& directive)
{
    auto start = policy.find(directive + " ");
    if (start == std::string::npos)
        return {};
    auto end = policy.find(';', start);
    std::string text = policy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    // The first word is the directive's own name; it is there because the text starts where that
    // name was found.
    words.erase(words.begin());
    return words;
}

TEST(EmbeddedPage, HoldsTheSixFilesOfThePageBuild)
{
    const char* patterns[] = {
        "/index\\.html",
        "/assets/index-[0-9a-z]{8}\\.css",
        "/assets/index-[0-9a-z]{8}\\.js",
        "/assets/updater-[0-9a-z]{8}\\.js",
        "/assets/app-[0-9a-z]{8}\\.js",
        "/assets/composers-[0-9a-z]{8}\\.js",
    };
    // Together with one match per pattern this leaves no room for an unexpected file, since no key
    // can fit two of the patterns.
    ASSERT_EQ(embedded_assets().files.size(), std::size(patterns));
    for (const char* pattern : patterns) {
        std::regex expected(pattern);
        auto matches = std::count_if(embedded_assets().files.begin(), embedded_assets().files.end(),
            [&](const EmbeddedFile& file) { return std::regex_match(std::string(file.key), expected); });
        EXPECT_EQ(matches, 1) << pattern;
    }
}

// Builds the expected sources from the bridge script on disk and from each script as it is served,
// then compares them in order.
TEST(EmbeddedPage, PolicyAdmitsExactlyTheBridgeAndThePagesOwnScripts)
{
    auto response = serve_app_protocol_request(embedded_assets(), "app://localhost/");
    auto* policy = find_header(response, "Content-Security-Policy");
    ASSERT_NE(policy, nullptr);

    std::ifstream bridge_file(BRIDGE_SCRIPT, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::string bridge((std::istreambuf_iterator<char>(bridge_file)), {});
    std::vector<std::string> expected_scripts { "'self'", openssl_hash_source(bridge) };
    for (const auto& file : embedded_assets().files) {
        std::string key(file.key);
        // The document names the main script and the style sheet it loads.
        if (key.ends_with(".css")) {
            EXPECT_NE(response.body.find("href=\"" + key + "\""), std::string::npos) << key;
        }
        if (!key.ends_with(".js"))
            continue;
        if (key.starts_with("/assets/index-")) {
            EXPECT_NE(response.body.find("src=\"" + key + "\""), std::string::npos) << key;
        }
        // The hash is taken over the served body because a browser checks the bytes it receives,
        // not the stored form.
        auto served = serve_app_protocol_request(embedded_assets(), "app://localhost" + key);
        expected_scripts.push_back(openssl_hash_source(served.body));
    }
    // Vectors compare by position, so the scripts must appear in the policy in the same order as
    // in the embedded table.
    EXPECT_EQ(sources_of(*policy, "script-src"), expected_scripts);
    EXPECT_EQ(sources_of(*policy, "style-src"), (std::vector<std::string> { "'self'", "'unsafe-inline'" }));
    EXPECT_EQ(policy->find("unsafe-eval"), std::string::npos);
    // Six is 'self', the bridge and the four scripts of the page build.
    EXPECT_EQ(sources_of(*policy, "script-src").size(), 6u);
}

} // namespace
