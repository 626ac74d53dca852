/*
 * Checks and reads the calls the page posts to the core, and makes the secret that marks them as
 * the bridge's own. parse_bridge_message() does the full reading and refuses at the first rule a
 * message breaks. For a refused message, find_call_address() makes a second, much shallower pass
 * over the text to learn which call to answer. Both compare the secret in constant time, so the
 * time taken does not tell how much of a wrong one matched.
 */
#include "app/bridge_message.hpp"

#include "base/base64.hpp"
#include "base/constant_time.hpp"
#include "base/hex.hpp"
#include "base/json_limits.hpp"
#include "base/random_bytes.hpp"

#include <array>
#include <optional>

namespace {

Error malformed(std::string_view what)
{
    return Error { "Refused a bridge message: " + std::string(what) };
}

} // namespace

Result<BridgeCall> parse_bridge_message(std::string text, std::string_view secret)
{
    // This comes before parsing because the JSON parser treats a lone surrogate escape as a syntax
    // error, which would refuse the whole message.
    replace_lone_surrogate_escapes(text);
    // The message's own object wraps the payload: one level more than a payload may have.
    auto parsed = parse_json_within_limits(text, max_json_depth + 1);
    if (!parsed && parsed.error().message == json_limits_text)
        return malformed(json_limits_text);
    if (!parsed || !parsed->is_object())
        return malformed("not a JSON object");
    auto& message = *parsed;
    // The secret is checked before the other members, so a message without it gets the same
    // refusal whatever else it holds. A missing secret and one that is not a string count as
    // wrong.
    auto given = message.find("secret");
    if (given == message.end() || !given->is_string()
        || !constant_time_equal(given->get_ref<const std::string&>(), secret))
        return malformed("wrong secret");

    auto page = message.find("page");
    auto id = message.find("id");
    auto name = message.find("cmd");
    // Only non-negative integers pass: 5 is accepted, -1 and 5.0 are not.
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
    // Only a literal true selects raw bytes; with raw false, or of another type, the payload is
    // taken as plain JSON.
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

namespace {

// Reads only the first level of a message, in one pass that builds nothing and stops at the first
// fault: what find_call_address() needs from a message too deep, too large or too broken to parse.
struct CallAddressReader : nlohmann::json_sax<nlohmann::json> {
    std::size_t depth = 0;
    std::string member; // the member of the message being read, at depth 1
    std::optional<std::string> secret;
    std::optional<std::uint64_t> page, id;

    bool at_member() const { return depth == 1; }
    bool open()
    {
        // Objects and arrays both count as levels. In {"page":[7],"payload":{"id":3}} the 7 and
        // the 3 are read at depth 2, so neither is taken for the message's own page or id.
        ++depth;
        return true;
    }
    bool close()
    {
        --depth;
        return true;
    }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t value) override
    {
        // If a member occurs twice at the first level, the later number replaces the earlier one.
        if (at_member() && member == "page")
            page = value;
        if (at_member() && member == "id")
            id = value;
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override
    {
        if (at_member() && member == "secret")
            secret = value;
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& name) override
    {
        if (at_member())
            member = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // Returning false ends the parse, but the members read so far stay in the reader.
        return false;
    }
};

} // namespace

std::optional<CallAddress> find_call_address(std::string_view text, std::string_view secret)
{
    CallAddressReader reader;
    (void)nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, false);
    // The parse result is ignored on purpose: a text that breaks off after
    // {"secret":...,"page":3,"id":9,"payload":[ still yields page 3 and id 9, provided the secret
    // matches. A fault before all three are read yields nothing.
    if (!reader.secret || !constant_time_equal(*reader.secret, secret) || !reader.page || !reader.id)
        return std::nullopt;
    return CallAddress { *reader.page, *reader.id };
}

Secret make_bridge_secret()
{
    std::array<std::uint8_t, 16> bytes {};
    fill_random_or_abort(bytes, "shell", "no bridge secret can be made");
    std::string secret;
    // Hex digits need no escaping in JSON, so the secret can travel inside a message unchanged.
    hex_encode(bytes, secret);
    return Secret(std::move(secret));
}
