#include "app/bridge_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::string_view secret = "00112233445566778899aabbccddeeff";

// "page/id/name/payload" for a call, "raw:<bytes as numbers>" for a bytes payload, or the error.
std::string describe(const Result<BridgeCall>& call)
{
    if (!call)
        return "error: " + call.error().message;
    std::string text = std::to_string(call->page) + "/" + std::to_string(call->id) + "/" + call->name + "/";
    if (auto* json = std::get_if<nlohmann::json>(&call->payload))
        return text + json->dump();
    text += "raw:";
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

TEST(MakeBridgeSecret, GivesThirtyTwoHexDigitsThatDifferEachTime)
{
    auto first = make_bridge_secret();
    auto second = make_bridge_secret();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(first, second);
}

} // namespace
