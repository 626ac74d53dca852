/*
 * Checks how a bridge message, a JSON text that has to carry a shared secret, is turned into a
 * call with a page, an id, a command name and a payload. Tables of messages go through
 * parse_bridge_message, and describe flattens a call or an error into one string so that both
 * outcomes are compared the same way. nested_message builds messages of a chosen depth at run
 * time, and the find_call_address test reuses it to show that the address of a refused message can
 * still be read. The last test covers newly made secrets.
 */
#include "app/bridge_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first table spells the same digits out again in its own literal, so the two have to change
// together.
constexpr std::string_view secret = "00112233445566778899aabbccddeeff";

// "page/id/name/payload" for a call, "raw:<bytes as numbers>" for a bytes payload, or the error.
std::string describe(const Result<BridgeCall>& call)
{
    if (!call)
        return "error: " + call.error().message;
    std::string text = std::to_string(call->page) + "/" + std::to_string(call->id) + "/" + call->name + "/";
    // get_if gives null when the payload holds the other alternative, so the lines after the
    // return deal with bytes alone.
    if (auto* json = std::get_if<nlohmann::json>(&call->payload))
        return text + json->dump();
    // The prefix keeps an empty byte payload visible: it prints as "1/6/x/raw:", while an empty
    // JSON string would print as two quotes.
    text += "raw:";
    // Bytes are written as decimal numbers, each with a comma after it, so unprintable ones can be
    // compared: "AAEC/w==" decodes to 0, 1, 2 and 255 and gives "raw:0,1,2,255,".
    for (auto byte : std::get<RawBytes>(call->payload).bytes)
        text += std::to_string(byte) + ",";
    return text;
}

TEST(ParseBridgeMessage, AcceptsOnlyWellFormedCallsCarryingTheSecret)
{
    struct Case {
        std::string message;
        std::string expected;
    };
    const std::string good = R"("secret":"00112233445566778899aabbccddeeff")";
    // A payload left out reads as {}, while an explicit null stays null. The wrong-secret rows
    // with an object are complete otherwise, so the secret alone explains the refusal. Raw
    // payloads need standard base64 with its padding in place: "aGk=" passes, but "aGk" lacks the
    // padding, "a=Gk" and "a===" misplace it, and "aG-k" uses a character of the URL alphabet.
    const Case cases[] = {
        { "{" + good + R"(,"page":7,"id":1,"cmd":"list_accounts","payload":{"a":[1,2]}})",
            R"(7/1/list_accounts/{"a":[1,2]})" },
        { "{" + good + R"(,"page":7,"id":2,"cmd":"get_client_id"})", "7/2/get_client_id/{}" },
        { "{" + good + R"(,"page":7,"id":3,"cmd":"x","payload":[1]})", "7/3/x/[1]" },
        { "{" + good + R"(,"page":7,"id":4,"cmd":"x","payload":null})", "7/4/x/null" },
        { "{" + good + R"(,"page":9007199254740991,"id":5,"cmd":"x","payload":"AAEC/w==","raw":true})",
            "9007199254740991/5/x/raw:0,1,2,255," },
        { "{" + good + R"(,"page":1,"id":6,"cmd":"x","payload":"","raw":true})", "1/6/x/raw:" },
        { "{" + good + R"(,"page":1,"id":7,"cmd":"x","payload":"aGk=","raw":true})", "1/7/x/raw:104,105," },
        // A string payload without the raw flag is a JSON string, not bytes.
        { "{" + good + R"(,"page":1,"id":8,"cmd":"x","payload":"aGk="})", R"(1/8/x/"aGk=")" },

        { R"({"secret":"00112233445566778899aabbccddeefe","page":1,"id":1,"cmd":"x"})",
            "error: Refused a bridge message: wrong secret" },
        { R"({"secret":"00112233445566778899aabbccddeeff0","page":1,"id":1,"cmd":"x"})",
            "error: Refused a bridge message: wrong secret" },
        { R"({"secret":"","page":1,"id":1,"cmd":"x"})", "error: Refused a bridge message: wrong secret" },
        { R"({"page":1,"id":1,"cmd":"x"})", "error: Refused a bridge message: wrong secret" },
        { R"({"secret":12,"page":1,"id":1,"cmd":"x"})", "error: Refused a bridge message: wrong secret" },
        { R"(["00112233445566778899aabbccddeeff"])", "error: Refused a bridge message: not a JSON object" },
        { R"({"secret":)", "error: Refused a bridge message: not a JSON object" },
        { "{" + good + R"(,"id":1,"cmd":"x"})", "error: Refused a bridge message: no page" },
        { "{" + good + R"(,"page":1,"id":-1,"cmd":"x"})", "error: Refused a bridge message: no call id" },
        { "{" + good + R"(,"page":1,"id":1.5,"cmd":"x"})", "error: Refused a bridge message: no call id" },
        { "{" + good + R"(,"page":1,"id":1,"cmd":5})", "error: Refused a bridge message: no command name" },
        { "{" + good + R"(,"page":1,"id":1,"cmd":"x","payload":{},"raw":true})",
            "error: Refused a bridge message: raw payload is not text" },
        { "{" + good + R"(,"page":1,"id":1,"cmd":"x","payload":"aGk","raw":true})",
            "error: Refused a bridge message: raw payload is not base64" },
        { "{" + good + R"(,"page":1,"id":1,"cmd":"x","payload":"a=Gk","raw":true})",
            "error: Refused a bridge message: raw payload is not base64" },
        { "{" + good + R"(,"page":1,"id":1,"cmd":"x","payload":"a===","raw":true})",
            "error: Refused a bridge message: raw payload is not base64" },
        { "{" + good + R"(,"page":1,"id":1,"cmd":"x","payload":"aG-k","raw":true})",
            "error: Refused a bridge message: raw payload is not base64" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(parse_bridge_message(c.message, secret)), c.expected) << c.message;
}

// A message whose payload is {"tag": ...} nested `levels` deep in all (the payload object is one).
std::string nested_message(std::size_t levels, std::string_view with_secret = secret)
{
    // The payload object is the first level, so one bracket fewer than levels is opened: 3 gives
    // {"tag":[[0]]}. levels must be at least 1, because 0 - 1 wraps round to a huge unsigned
    // count.
    return R"({"secret":")" + std::string(with_secret)
        + R"(","page":7,"id":9,"cmd":"test_echo","payload":{"tag":)" + std::string(levels - 1, '[') + "0"
        + std::string(levels - 1, ']') + "}}";
}

// Both limits share this text, so a match does not tell which of them was hit; each message below
// therefore breaks only one.
const std::string limits_refusal
    = "error: Refused a bridge message: it is nested deeper than 64 levels or larger than 16 MiB";

TEST(ParseBridgeMessage, RefusesPayloadsDeeperThanSixtyFourLevelsAndMessagesPastSixteenMebibytes)
{
    struct Case {
        std::size_t levels;
        bool accepted;
    };
    // 64 and 65 lie on either side of the limit, which counts levels of the payload and not the
    // message object around it. The two huge depths must come back as the same ordinary error,
    // although a parser that recursed once per level could run out of stack on them.
    for (auto [levels, accepted] : { Case { 1, true }, Case { 64, true }, Case { 65, false },
             Case { 10'000, false }, Case { 200'000, false } }) {
        auto parsed = parse_bridge_message(nested_message(levels), secret);
        if (accepted) {
            EXPECT_TRUE(parsed.has_value()) << levels;
        } else {
            EXPECT_EQ(describe(parsed), limits_refusal) << levels;
        }
    }
    // The tag alone is 16 * 1024 * 1024 = 16777216 bytes, so the fields around it push the message
    // past 16 MiB. Its payload is one level deep, which leaves size as the only limit it breaks.
    std::string large = R"({"secret":")" + std::string(secret)
        + R"(","page":7,"id":9,"cmd":"test_echo","payload":{"tag":")" + std::string(16 * 1024 * 1024, 'a')
        + "\"}}";
    EXPECT_EQ(describe(parse_bridge_message(large, secret)), limits_refusal);
}

TEST(ParseBridgeMessage, ReadsLoneSurrogateEscapesAsReplacementCharacters)
{
    // The message object is left open here; the loop adds the row's payload and the closing brace.
    const std::string head
        = R"({"secret":")" + std::string(secret) + R"(","page":1,"id":2,"cmd":"x","payload":)";
    struct Case {
        std::string payload;
        std::string expected;
    };
    // The raw strings hand the escapes to the parser undecoded. A surrogate without its partner
    // becomes U+FFFD, the bytes EF BF BD, in keys as well as values, while the pair d83d de00
    // becomes the single character F0 9F 98 80. In the last row the doubled backslash is an
    // escaped backslash followed by plain text, so its value stays as it is and dump doubles the
    // backslash again.
    const Case cases[] = {
        { R"({"subject":"\ud800"})", "1/2/x/{\"subject\":\"\xEF\xBF\xBD\"}" },
        { R"({"subject":"cut \ud83d"})", "1/2/x/{\"subject\":\"cut \xEF\xBF\xBD\"}" },
        { R"({"subject":"\ud83d\ude00"})", "1/2/x/{\"subject\":\"\xF0\x9F\x98\x80\"}" },
        { R"({"\udc00":"\\ud800"})", "1/2/x/{\"\xEF\xBF\xBD\":\"\\\\ud800\"}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(parse_bridge_message(head + c.payload + "}", secret)), c.expected) << c.payload;
}

// A refused message of our own page is answered with the refusal; anyone else's is not.
TEST(FindCallAddress, FindsThePageAndCallOfAMessageThatCarriesTheSecretWhateverFollows)
{
    const std::string good = R"("secret":")" + std::string(secret) + R"(")";
    struct Case {
        std::string message;
        std::string expected; // "page/id" or "none"
    };
    // Only fields of the outermost object count, in whatever order they come: page 1 and id 2
    // inside a payload do not displace 3/4, a "secret" inside a payload does no harm, and a
    // complete address one object further in gives "none". Text that breaks off or has a bad
    // escape after the address still yields it.
    const Case cases[] = {
        { nested_message(200'000), "7/9" },
        { nested_message(65), "7/9" },
        { "{" + good + R"(,"page":3,"id":4,"cmd":"x","payload":{"a":[1,)", "3/4" },
        { "{" + good + R"(,"page":3,"id":4,"cmd":"x","payload":{"a":"\ud8"}})", "3/4" },
        { R"({"page":3,"id":4,)" + good + R"(,"cmd":"x","payload":{"secret":"no"}})", "3/4" },
        { R"({"payload":{"page":1,"id":2},"secret":")" + std::string(secret) + R"(","page":3,"id":4})",
            "3/4" },
        { nested_message(200'000, "00112233445566778899aabbccddeefe"), "none" },
        { R"({"page":3,"id":4,"cmd":"x"})", "none" },
        { "{" + good + R"(,"id":4,"cmd":"x"})", "none" },
        { "{" + good + R"(,"page":3,"id":-4})", "none" },
        { "{" + good + R"(,"page":3,"id":"4"})", "none" },
        { R"({"x":{)" + good + R"(,"page":3,"id":4}})", "none" },
        { std::string(200'000, '['), "none" },
        { "", "none" },
    };
    for (const auto& c : cases) {
        // On failure only the first 100 characters are printed, since some of these messages run
        // to hundreds of thousands.
        auto found = find_call_address(c.message, secret);
        EXPECT_EQ(found ? std::to_string(found->page) + "/" + std::to_string(found->id) : "none", c.expected)
            << c.message.substr(0, 100);
    }
}

TEST(MakeBridgeSecret, GivesThirtyTwoHexDigitsThatDifferEachTime)
{
    auto first = make_bridge_secret();
    auto second = make_bridge_secret();
    EXPECT_EQ(first.view().size(), 32u);
    // npos means that no character fell outside the set, so an uppercase digit would fail here
    // too.
    EXPECT_EQ(first.view().find_first_not_of("0123456789abcdef"), std::string::npos) << first.view();
    EXPECT_FALSE(first == second);
}

} // namespace
