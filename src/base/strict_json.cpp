#include "base/strict_json.hpp"

#include "base/json_description.hpp"

#include <set>
#include <string>
#include <vector>

namespace {

// Thrown from the parser callback, which has no other way to stop the parse; caught below.
struct DuplicateKey {
    std::string key;
};

} // namespace

Result<nlohmann::json> parse_strict_json(std::string_view text, std::size_t levels)
{
    using Event = nlohmann::json::parse_event_t;
    if (text.size() > max_json_text_bytes)
        return Error { std::string(json_limits_text) };
    // One set of seen keys per object that is open at the moment, innermost last.
    std::vector<std::set<std::string>> open_objects;
    // Past the depth limit nothing more is built or looked at: the parse ends as refused.
    bool too_deep = false;
    auto check_keys = [&](int depth, Event event, nlohmann::json& parsed) {
        if (too_deep)
            return false;
        bool opens = event == Event::object_start || event == Event::array_start;
        if (opens && static_cast<std::size_t>(depth) >= levels) {
            too_deep = true;
            return false;
        }
        switch (event) {
        case Event::object_start:
            open_objects.emplace_back();
            break;
        case Event::object_end:
            open_objects.pop_back();
            break;
        case Event::key:
            if (!open_objects.back().insert(parsed.get<std::string>()).second)
                throw DuplicateKey { parsed.get<std::string>() };
            break;
        default:
            break;
        }
        return true;
    };
    try {
        auto value = nlohmann::json::parse(text.begin(), text.end(), check_keys);
        if (too_deep)
            return Error { std::string(json_limits_text) };
        return value;
    } catch (const DuplicateKey& duplicate) {
        return Error { "duplicate field `" + duplicate.key + "`" };
    } catch (const nlohmann::json::exception& error) {
        if (too_deep)
            return Error { std::string(json_limits_text) };
        return Error { error.what() };
    }
}

Result<std::uint64_t> read_strict_u64(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        // Values built in code (json(5)) are signed even when not negative.
        if (value.get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(value.get<std::int64_t>());
        return Error { invalid_value(value, "u64") };
    }
    // nlohmann holds 1.0, 1e3 and integers beyond 64 bits as doubles: all refused as not an integer.
    return Error { invalid_type(value, "u64") };
}
