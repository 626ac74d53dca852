/*
 * Checks the minisign key and signature parsers and the verifier. The first test runs the same
 * pairs of package and signature through the real minisign program and through we_accept(), and
 * holds both to one expected verdict, so a wrong expectation shows up as well. The second feeds
 * the two parsers damaged text.
 */
#include "app/updater/minisign.hpp"
#include "tests/unit/app/updater/update_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace update_test;

// Our verdict on a package and its .minisig, with the test key.
bool we_accept(const std::string& package, const std::string& signature_text)
{
    auto key = parse_minisign_public_key(key_base64("test"));
    auto signature = parse_minisign_signature(signature_text);
    if (!key || !signature)
        return false;
    // The verifier takes the Blake2b hash of the package and not its bytes, which is why only
    // pre-hashed signatures can match.
    Blake2b hash;
    hash.update(package);
    return verify_minisign(*key, *signature, hash.finish()).has_value();
}

bool minisign_accepts(const fs::path& package, const fs::path& signature)
{
    auto command = std::string(MINISIGN_PROGRAM) + " -V -q -p " + UPDATE_KEYS_DIR + "/test.pub -m '"
        + package.string() + "' -x '" + signature.string() + "' >/dev/null 2>&1";
    // Any status other than 0 counts as a refusal, even when the program cannot be started; the
    // pairs expected to pass would then fail and show it.
    return std::system(command.c_str()) == 0;
}

TEST(Minisign, AgreesWithTheMinisignToolOnEveryFixture)
{
    TempDir scratch;
    auto good = package_file("good.tar.gz");
    auto flipped = good;
    // Changes a single bit and keeps the length, so only the hash can reveal the difference.
    flipped[flipped.size() / 3] ^= 0x40;
    std::ofstream(scratch.path() / "flipped.tar.gz", std::ios::binary) << flipped;
    auto edited = package_file("good.minisig");
    // Base64 has no dots, so the match lies in a comment line. Both versions have six characters,
    // and the signature lines stay as they were; the refusal shows that this comment is covered by
    // the signature.
    edited.replace(edited.find("0.1.25"), 6, "0.1.26");
    std::ofstream(scratch.path() / "edited.minisig", std::ios::binary) << edited;

    const fs::path packages = UPDATE_PACKAGES_DIR;
    struct Case {
        fs::path package;
        fs::path signature;
        bool accepted;
    };
    const Case cases[] = {
        { packages / "good.tar.gz", packages / "good.minisig", true },
        { packages / "good.tar.gz", packages / "old-version.minisig",
            true }, // genuine; the version check refuses it
        { packages / "symlink.tar.gz", packages / "symlink.minisig", true },
        { packages / "no-program.tar.gz", packages / "no-program.minisig", true },
        { packages / "good.tar.gz", packages / "other-key.minisig", false },
        { packages / "good.tar.gz", packages / "symlink.minisig", false },
        { scratch.path() / "flipped.tar.gz", packages / "good.minisig", false },
        { packages / "good.tar.gz", scratch.path() / "edited.minisig", false },
    };
    for (const auto& c : cases) {
        auto label = c.package.filename().string() + " with " + c.signature.filename().string();
        EXPECT_EQ(minisign_accepts(c.package, c.signature), c.accepted) << label;
        EXPECT_EQ(we_accept(read_file(c.package), read_file(c.signature)), c.accepted) << label;
    }
    // The legacy whole-file form is genuine to the tool, but we take only the pre-hashed one.
    EXPECT_TRUE(minisign_accepts(packages / "good.tar.gz", packages / "legacy.minisig"));
    EXPECT_FALSE(we_accept(good, package_file("legacy.minisig")));
}

TEST(Minisign, RefusesMalformedKeysAndSignatures)
{
    auto key_file = read_file(fs::path(UPDATE_KEYS_DIR) / "test.pub");
    auto encode = [](const std::string& text) {
        return base64_encode({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
    };
    EXPECT_TRUE(parse_minisign_public_key(encode(key_file)));
    // After the empty and the undecodable text come a key line short of its last character, a file
    // with an extra line, and a file without its first line.
    const std::string bad_keys[] = {
        "",
        "not base64!",
        encode(key_file.substr(0, key_file.size() - 2) + "\n"),
        encode(key_file + "extra\n"),
        encode(key_file.substr(key_file.find('\n') + 1)),
    };
    for (const auto& key : bad_keys)
        EXPECT_FALSE(parse_minisign_public_key(key)) << key;

    auto signature = package_file("good.minisig");
    EXPECT_TRUE(parse_minisign_signature(signature));
    // The second entry drops the last line: the search starts before the final newline, so it
    // finds the end of the line above. The next two lack the first line or have one too many. In
    // the last, RUQ= puts padding in the middle of the base64, where it is not allowed.
    const std::string bad_signatures[] = {
        "",
        signature.substr(0, signature.rfind('\n', signature.size() - 2) + 1),
        signature.substr(signature.find('\n') + 1),
        signature + "more\n",
        std::string(signature).replace(signature.find("RU"), 4, "RUQ="),
    };
    for (const auto& text : bad_signatures)
        EXPECT_FALSE(parse_minisign_signature(text)) << text;
}

} // namespace
