/*
 * Checks how values are sealed and opened, how the data key is kept in a credential store, and the
 * text forms around them: base64, account keys, timestamps, record ids and white space. The
 * sealing tests share one key; where exact bytes matter they pass the nonce to `seal_with_nonce`,
 * otherwise the encrypting functions choose it. The key tests run a `DataKeySlot` against an
 * in-memory store and use `peek` to compare the stored entry with the key handed back. Failures
 * are mostly compared as text starting with "error: ", so the wording is part of what is checked.
 */
#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"
#include "platform/system_clock.hpp"
#include "store/crypto.hpp"
#include "store/data_key.hpp"
#include "store/ids_time.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

const DataKey zero_key { DataKey::Bytes {} };

std::string hex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    hex_encode(bytes, text);
    return text;
}

// Only a view: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

std::string base64_of_bytes(std::size_t count, std::uint8_t fill)
{
    return base64_encode(std::vector<std::uint8_t>(count, fill));
}

} // namespace

TEST(Sealing, MatchesTheAesGcmReferenceVectorsUnderAZeroKeyAndNonce)
{
    struct Case {
        std::vector<std::uint8_t> plaintext;
        const char* ciphertext_and_tag;
    };
    // The 16-byte tag follows the ciphertext. An empty plaintext therefore gives 16 bytes, or 32
    // hex digits, and 16 bytes of plaintext give 32 bytes, or 64 digits.
    const Case cases[] = {
        { {}, "530f8afbc74536b9a963b4f1c4cb738b" },
        { std::vector<std::uint8_t>(16, 0),
            "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919" },
    };
    for (const auto& c : cases) {
        auto sealed = seal_with_nonce(zero_key, Nonce {}, c.plaintext);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_EQ(hex(sealed->ciphertext), c.ciphertext_and_tag);
        auto opened = decrypt_bytes(zero_key, *sealed, seal_label::chat_title);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        EXPECT_EQ(*opened, c.plaintext);
    }
}

TEST(Sealing, EverySealGetsItsOwnNonceAndOpensToTheSameText)
{
    auto first = encrypt_text(zero_key, "Quarterly plan");
    auto second = encrypt_text(zero_key, "Quarterly plan");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->nonce.size(), 12u);
    // GCM loses its protection when a nonce is used twice under one key, so even the same text
    // must get a new one.
    EXPECT_NE(first->nonce, second->nonce);
    EXPECT_NE(first->ciphertext, second->ciphertext);
    // Sealing took no label, and any label opens the value: it only serves the error text.
    EXPECT_EQ(decrypt_string(zero_key, *first, "x").value(), "Quarterly plan");
    EXPECT_EQ(decrypt_string(zero_key, *second, "x").value(), "Quarterly plan");
}

TEST(Sealing, RefusesAnyChangedByteAndNamesTheLabel)
{
    auto sealed = seal_with_nonce(zero_key, Nonce {}, bytes_of("Weekly review")).value();
    struct Case {
        const char* change;
        EncryptedValue value;
        const char* expected;
    };
    // Works on a copy, so `sealed` stays intact for the other rows. Flipping one bit guarantees
    // that the byte really changes.
    auto flipped = [&](bool nonce, std::size_t index) {
        auto changed = sealed;
        (nonce ? changed.nonce : changed.ciphertext)[index] ^= 0x01;
        return changed;
    };
    auto resized = [&](std::size_t nonce_size, std::size_t ciphertext_size) {
        auto changed = sealed;
        changed.nonce.resize(nonce_size);
        changed.ciphertext.resize(ciphertext_size);
        return changed;
    };
    const DataKey other_key { DataKey::Bytes { 1 } };
    // The text has 13 bytes and the tag 16, so the last index, 28, lies in the tag. A nonce of the
    // wrong length gets its own message; a ciphertext too short to hold a tag, such as 15 bytes or
    // none, is reported like any other failed decryption.
    const Case cases[] = {
        { "nonce byte", flipped(true, 5), "Failed to decrypt chat title" },
        { "ciphertext byte", flipped(false, 0), "Failed to decrypt chat title" },
        { "tag byte", flipped(false, sealed.ciphertext.size() - 1), "Failed to decrypt chat title" },
        { "11-byte nonce", resized(11, sealed.ciphertext.size()), "Invalid chat title nonce" },
        { "13-byte nonce", resized(13, sealed.ciphertext.size()), "Invalid chat title nonce" },
        { "15-byte ciphertext", resized(12, 15), "Failed to decrypt chat title" },
        { "empty ciphertext", resized(12, 0), "Failed to decrypt chat title" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_error(decrypt_bytes(zero_key, c.value, seal_label::chat_title)),
            std::string("error: ") + c.expected)
            << c.change;
    // A wrong key looks the same as changed data, since both show up only as a tag that does not
    // match.
    EXPECT_EQ(describe_error(decrypt_bytes(other_key, sealed, seal_label::agent_activity)),
        "error: Failed to decrypt agent activity");
}

TEST(Sealing, JsonAndTextVariantsPassOnTheWritersAndReadersTexts)
{
    auto sealed_json = encrypt_json(zero_key, nlohmann::json::parse(R"([{"type":"text","text":"Hello"}])"));
    ASSERT_TRUE(sealed_json.has_value());
    auto written = decrypt_bytes(zero_key, *sealed_json, "x").value();
    // The keys come out in the other order because `nlohmann::json` keeps object keys sorted; the
    // sealed bytes are the rewritten JSON, not the text that was parsed.
    EXPECT_EQ(std::string(written.begin(), written.end()), R"([{"text":"Hello","type":"text"}])");

    // "bad " takes indexes 0 to 3, so the invalid byte is at index 4. The library throws while
    // writing the text, and the exception's message comes back as an error result.
    EXPECT_EQ(describe_error(encrypt_json(zero_key, nlohmann::json("bad \xff byte"))),
        "error: [json.exception.type_error.316] invalid UTF-8 byte at index 4: 0xFF");
    auto not_json = encrypt_text(zero_key, "{not json").value();
    // `rfind` with position 0 yields 0 only when the text starts with this prefix; the library's
    // wording after it is left open.
    EXPECT_EQ(describe_error(decrypt_json(zero_key, not_json, "x"))
                  .rfind("error: [json.exception.parse_error.101]", 0),
        0u);
    // 0xC3 starts a two-byte character whose second byte is absent. Sealing accepts such text, and
    // the check comes when it is read as a string.
    auto not_utf8 = encrypt_text(zero_key, "caf\xc3").value();
    EXPECT_EQ(describe_error(decrypt_string(zero_key, not_utf8, "chat title")),
        "error: Stored chat title is not valid UTF-8");
}

// Writing and copying JSON recurse once per level: nothing deeper than the bridge admits is sealed,
// and nothing deeper is handed on from a sealed value (one written before the limit existed).
TEST(Sealing, JsonDeeperThanSixtyFourLevelsIsNeitherSealedNorOpened)
{
    // Wraps the number 0 in arrays from the inside out, so two levels give [[0]]. A loop builds it
    // without recursion, and moving the value avoids copying the whole nest at each step.
    auto nested = [](std::size_t levels) {
        nlohmann::json value = 0;
        for (std::size_t i = 0; i < levels; ++i)
            value = nlohmann::json::array({ std::move(value) });
        return value;
    };
    const std::string refused = "error: it is nested deeper than 64 levels or larger than 16 MiB";
    // The limit is inclusive: 64 levels pass both ways, 65 are refused.
    auto at_limit = encrypt_json(zero_key, nested(64));
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_TRUE(decrypt_json(zero_key, *at_limit, "x").has_value());
    EXPECT_EQ(describe_error(encrypt_json(zero_key, nested(65))), refused);
    EXPECT_EQ(describe_error(encrypt_json(zero_key, nested(50'000))), refused);
    // Sealed as plain text, because `encrypt_json` would refuse it. At 100,000 bytes it is far
    // below the size limit, so it is the depth that gets it refused.
    auto deep_text = encrypt_text(zero_key, std::string(50'000, '[') + std::string(50'000, ']')).value();
    EXPECT_EQ(describe_error(decrypt_json(zero_key, deep_text, "x")), refused);
}

TEST(Base64, EncodesStandardAndDecodesOnlyTheCanonicalForm)
{
    struct Case {
        const char* text;
        const char* expected; // the decoded bytes as text, or "error: ..."
    };
    // In "QUJDRA==" the last symbol, A, leaves its four unused bits zero. B sets one of them, so
    // "QUJDRB==" would decode to the same bytes and is refused as a second spelling. Errors name a
    // symbol by its character code, such as 45 for "-", and offsets count from 0.
    const Case cases[] = {
        { "", "" },
        { "QQ==", "A" },
        { "QUI=", "AB" },
        { "QUJD", "ABC" },
        { "QUJDRA==", "ABCD" },
        { "QUJDRB==", "error: Invalid last symbol 66, offset 5." },
        { "QUJDRA=", "error: Invalid padding" },
        { "QUJDRA", "error: Invalid padding" },
        { "QUJDR===", "error: Invalid padding" },
        { "QU=D", "error: Invalid padding" },
        { "QUJ-", "error: Invalid symbol 45, offset 3." },
        { "QUJ\n", "error: Invalid symbol 10, offset 3." },
    };
    for (const auto& c : cases) {
        auto decoded = base64_decode(c.text);
        EXPECT_EQ(
            decoded ? std::string(decoded->begin(), decoded->end()) : "error: " + decoded.error().message,
            c.expected)
            << c.text;
    }
    EXPECT_EQ(base64_encode(bytes_of("ABCD")), "QUJDRA==");
    // 32 bytes make eleven groups of up to three bytes, and each group takes four characters: 44.
    EXPECT_EQ(base64_of_bytes(32, 0xfb).size(), 44u);
    // The bits split into 62, 63 and 60, which are "+", "/" and "8"; the URL-friendly alphabet
    // would have "-" and "_" for the first two.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t> { 0xfb, 0xff }), "+/8=");
}

namespace {

// Lets a second instance store its own key right after ours, as two programs starting together do.
class RacedCredentialStore final : public CredentialStore {
public:
    explicit RacedCredentialStore(std::string foreign)
        : m_foreign(std::move(foreign))
    { }
    Result<std::optional<std::string>> read(std::string_view entry) override { return m_inner.read(entry); }
    Result<void> write(std::string_view entry, std::string_view secret) override
    {
        // The caller is told how its own write went, although the entry already holds the foreign
        // value; only reading it again reveals that.
        auto written = m_inner.write(entry, secret);
        (void)m_inner.write(entry, m_foreign);
        return written;
    }
    Result<Removal> remove(std::string_view entry) override { return m_inner.remove(entry); }

private:
    MemoryCredentialStore m_inner;
    std::string m_foreign;
};

} // namespace

TEST(DataKeySlot, LoadsReusesOrMakesTheKeyAndNeverReplacesOneItCannotRead)
{
    const std::string stored_key = base64_of_bytes(32, 7);
    struct Case {
        const char* name;
        std::optional<std::string> entry;
        std::optional<MemoryCredentialStore::Operation> failing;
        const char* expected; // "stored", "made" or "error: ..."
    };
    // The 31- and 33-byte rows are valid base64 and fail on length alone. A 32-byte key ends in
    // one "=", which cutting to 43 characters removes. A failed read is not taken for a missing
    // entry, even when the store is empty: a new key made then could replace one that existing
    // values need.
    const Case cases[] = {
        { "stored key", stored_key, std::nullopt, "stored" },
        { "missing entry", std::nullopt, std::nullopt, "made" },
        { "31 bytes", base64_of_bytes(31, 7), std::nullopt, "error: Invalid stored local agent data key" },
        { "33 bytes", base64_of_bytes(33, 7), std::nullopt, "error: Invalid stored local agent data key" },
        { "non-canonical", "QUJDRB==", std::nullopt, "error: Invalid last symbol 66, offset 5." },
        { "missing padding", stored_key.substr(0, 43), std::nullopt, "error: Invalid padding" },
        { "locked keyring", stored_key, MemoryCredentialStore::Operation::Read,
            "error: The credential store is locked" },
        { "locked and empty", std::nullopt, MemoryCredentialStore::Operation::Read,
            "error: The credential store is locked" },
        { "write refused", std::nullopt, MemoryCredentialStore::Operation::Write,
            "error: The credential store is locked" },
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        if (c.entry) {
            ASSERT_TRUE(store.write(data_key_entry, *c.entry).has_value());
        }
        // Switched on after the entry is in place, so it affects only what the slot does.
        if (c.failing)
            store.fail(*c.failing, "The credential store is locked");
        // A new slot for each row, as a slot that has loaded a key keeps it and would not ask the
        // next store.
        DataKeySlot slot;
        auto key = slot.load(store);
        auto after = store.peek(data_key_entry);
        if (std::string_view(c.expected) == "stored") {
            ASSERT_TRUE(key.has_value()) << c.name;
            EXPECT_EQ(base64_encode(key->bytes()), stored_key);
            EXPECT_EQ(after, stored_key);
        } else if (std::string_view(c.expected) == "made") {
            ASSERT_TRUE(key.has_value()) << c.name;
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(after->size(), 44u);
            EXPECT_EQ(*after, base64_encode(key->bytes()));
        } else {
            EXPECT_EQ(describe_error(key), c.expected) << c.name;
            // Both sides are optionals, so for rows without an entry this checks that still none
            // exists.
            EXPECT_EQ(after, c.entry) << c.name << ": the entry must stay as it was";
        }
    }
}

TEST(DataKeySlot, CachesTheFirstKeySoASecondCallReadsAndStoresNothing)
{
    MemoryCredentialStore store;
    DataKeySlot slot;
    auto first = slot.load(store);
    ASSERT_TRUE(first.has_value());
    auto stored = store.peek(data_key_entry);
    // From here on a read or write would return an error, so the second load can succeed only from
    // what the slot remembers.
    store.fail_everything("must not be called again");
    auto second = slot.load(store);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(second->bytes(), first->bytes());
    EXPECT_EQ(store.peek(data_key_entry), stored);
}

TEST(DataKeySlot, AFailedWriteCachesNothingAndTheNextCallTriesAgain)
{
    MemoryCredentialStore store;
    store.fail(MemoryCredentialStore::Operation::Write, "Cannot create an item in a locked collection");
    DataKeySlot slot;
    // The read finds nothing and a key is made, but it cannot be stored. Handing it out anyway
    // would seal values that no later run could open.
    EXPECT_EQ(describe_error(slot.load(store)), "error: Cannot create an item in a locked collection");
    store.heal();
    auto key = slot.load(store);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(store.peek(data_key_entry), base64_encode(key->bytes()));
}

TEST(DataKeySlot, AForeignWriteRightAfterOursWinsAndIsWhatGetsCached)
{
    const std::string foreign = base64_of_bytes(32, 9);
    RacedCredentialStore store(foreign);
    DataKeySlot slot;
    auto key = slot.load(store);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    // The slot's own write reported success, so it can know the foreign key only by reading the
    // entry back. Both programs then seal with the key that is really stored.
    EXPECT_EQ(base64_encode(key->bytes()), foreign);
}

TEST(DataKeySlot, ConcurrentFirstLoadsInOneProcessAgreeOnOneKey)
{
    MemoryCredentialStore store;
    DataKeySlot slot;
    // Sized before the threads start: each writes to its own element, so no lock is needed and no
    // reference is invalidated by growth.
    std::vector<std::string> keys(8);
    std::vector<std::thread> threads;
    for (auto& key : keys)
        threads.emplace_back([&] { key = base64_encode(slot.load(store).value().bytes()); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
    // The store must hold the agreed key too, or the next start would load a different one.
    EXPECT_EQ(store.peek(data_key_entry), keys.front());
}

TEST(AccountKey, IsTheSha256OfTheDataKeyAndTheAccountIdAsGiven)
{
    struct Case {
        const char* account_id;
        const char* expected;
    };
    // The two ids differ only in the case of one letter and give unrelated keys, so the id must
    // not be normalised on the way to the hash.
    const Case cases[] = {
        { "gmail:a@example.com", "e34e1ea27cc4a6e8db25aca73595142e418a3f128fe7c4bc7aacecbc02ba1fbe" },
        { "gmail:A@example.com", "769875b6af09e381811dc0cdcd0103b74f5b432c772d5c6d1f7b78348def4146" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(account_key_from(zero_key, c.account_id).text, c.expected) << c.account_id;
}

TEST(TimeStamps, AreRfc3339WithTheFractionOnlyWhenNotZero)
{
    struct Case {
        std::uint64_t millis;
        const char* expected;
    };
    // A fraction is padded to three digits, so 7 ms is ".007". The other rows cover the epoch, the
    // leap day of a year divisible by 400, and the last millisecond that fits a four-digit year.
    const Case cases[] = {
        { 1735787045678, "2025-01-02T03:04:05.678+00:00" },
        { 1735787045000, "2025-01-02T03:04:05+00:00" },
        { 1735787045007, "2025-01-02T03:04:05.007+00:00" },
        { 0, "1970-01-01T00:00:00+00:00" },
        { 951782400000, "2000-02-29T00:00:00+00:00" },
        { 253402300799999, "9999-12-31T23:59:59.999+00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_timestamp(c.millis), c.expected) << c.millis;
    // The plus sign sorts before the point, so text order is time order across a whole second.
    EXPECT_LT(format_timestamp(1735787045000), format_timestamp(1735787045001));
}

TEST(RecordIds, JoinPrefixMillisecondsAndSixteenHexDigits)
{
    EXPECT_EQ(format_record_id("chat", 1735787045678, { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef }),
        "chat_1735787045678_0123456789abcdef");
    // Leading zeros are kept in the last part, so eight bytes take sixteen digits whatever their
    // values, while the milliseconds are not padded.
    EXPECT_EQ(format_record_id("act", 7, {}), "act_7_0000000000000000");
    const std::regex shape(R"(ruleprop_[1-9][0-9]*_[0-9a-f]{16})");
    SystemClock clock;
    auto first = new_record_id(clock, "ruleprop");
    auto second = new_record_id(clock, "ruleprop");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    // Both ids may be made within the same millisecond, so the digits at the end have to keep them
    // apart.
    EXPECT_NE(first, second);
}

TEST(UnicodeText, TrimsAndCollapsesByTheWhiteSpaceProperty)
{
    struct Case {
        const char* text;
        const char* trimmed;
        const char* collapsed;
    };
    // The no-break space, the ideographic space and the line and paragraph separators have the
    // White_Space property and go. The zero-width space U+200B and U+FEFF lack it and stay.
    // Trimming leaves inner runs as they are; collapsing also turns each of them into one space.
    const Case cases[] = {
        { "  Hello  ", "Hello", "Hello" },
        { "\u00a0Hi\u3000", "Hi", "Hi" },
        { "\u2028a\tb\u2029", "a\tb", "a b" },
        { "\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff" },
        { "  Hello\n\n  world\t", "Hello\n\n  world", "Hello world" },
        { " \t\n ", "", "" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
        EXPECT_EQ(collapse_white_space(c.text), c.collapsed) << c.text;
    }
    // The text takes five bytes in UTF-8 but has three scalars, so counting bytes would give 5,
    // and cutting after two bytes would lose the "t".
    EXPECT_EQ(count_scalars("\u00e9t\u00e9"), 3u);
    EXPECT_EQ(first_scalars("\u00e9t\u00e9", 2), "\u00e9t");
    // Asking for more scalars than there are gives the whole text.
    EXPECT_EQ(first_scalars("ab", 5), "ab");
}
