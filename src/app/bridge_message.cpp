#include "app/bridge_message.hpp"

#include "base/base64.hpp"
#include "base/constant_time.hpp"
#include "base/hex.hpp"
#include "base/random_bytes.hpp"

#include <array>

namespace {

Error malformed(std::string_view what)
{
    return Error { "Refused a bridge message: " + std::string(what) };
}

} // namespace

Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view secret)
{
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return malformed("not a JSON object");
    auto given = message.find("secret");
    if (given == message.end() || !given->is_string()
        || !constant_time_equal(given->get_ref<const std::string&>(), secret))
        return malformed("wrong secret");

    auto page = message.find("page");
    auto id = message.find("id");
    auto name = message.find("cmd");
    if (page == message.end() || !page->is_number_unsigned())
        return malformed("no page");
    if (id == message.end() || !id->is_number_unsigned())
        return malformed("no call id");
    if (name == message.end() || !name->is_string())
        return malformed("no command name");

    BridgeCall call;
    call.page = page->get<std::uint64_t>();
    call.id = id->get<std::uint64_t>();
    call.name = name->get<std::string>();

    auto payload = message.find("payload");
    auto raw = message.find("raw");
    if (raw != message.end() && raw->is_boolean() && raw->get<bool>()) {
        if (payload == message.end() || !payload->is_string())
            return malformed("raw payload is not text");
        auto bytes = base64_decode(payload->get_ref<const std::string&>());
        if (!bytes)
            return malformed("raw payload is not base64");
        call.payload = RawBytes { std::move(*bytes) };
    } else {
        // A call without arguments posts no payload; the readers treat that like an empty object.
        call.payload = payload == message.end() ? nlohmann::json::object() : std::move(*payload);
    }
    return call;
}

std::string make_bridge_secret()
{
    std::array<std::uint8_t, 16> bytes {};
    fill_random_or_abort(bytes, "shell", "no bridge secret can be made");
    std::string secret;
    hex_encode(bytes, secret);
    return secret;
}
