#include "app/bridge_message.hpp"

#include "base/json_limits.hpp"

#include <sys/random.h>

#include <array>
#include <optional>

namespace {

// Compares without an early exit so the time taken says nothing about how much of a guess was right.
bool same_secret(std::string_view given, std::string_view expected)
{
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

int base64_digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard base64 with padding, as the page's btoa() writes it; anything else is refused.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            int digit = 0;
            if (c == '=') {
                if (!last || j < 4 - padding)
                    return std::nullopt;
            } else {
                digit = base64_digit(c);
                if (digit < 0)
                    return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(digit);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (!last || padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (!last || padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

Error malformed(std::string_view what)
{
    return Error { "Refused a bridge message: " + std::string(what) };
}

} // namespace

Result<BridgeCall> parse_bridge_message(std::string text, std::string_view secret)
{
    replace_lone_surrogate_escapes(text);
    // The message's own object wraps the payload: one level more than a payload may have.
    auto parsed = parse_json_within_limits(text, max_json_depth + 1);
    if (!parsed && parsed.error().message == json_limits_text)
        return malformed(json_limits_text);
    if (!parsed || !parsed->is_object())
        return malformed("not a JSON object");
    auto& message = *parsed;
    auto given = message.find("secret");
    if (given == message.end() || !given->is_string()
        || !same_secret(given->get_ref<const std::string&>(), secret))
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
        auto bytes = decode_base64(payload->get_ref<const std::string&>());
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

} // namespace

std::optional<CallAddress> find_call_address(std::string_view text, std::string_view secret)
{
    CallAddressReader reader;
    (void)nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, false);
    if (!reader.secret || !same_secret(*reader.secret, secret) || !reader.page || !reader.id)
        return std::nullopt;
    return CallAddress { *reader.page, *reader.id };
}

std::string make_bridge_secret()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string secret;
    for (auto byte : bytes) {
        secret.push_back(digits[byte >> 4]);
        secret.push_back(digits[byte & 0x0f]);
    }
    return secret;
}
