/*
 * Each reader looks a member up with find and returns an error instead of letting nlohmann throw
 * on a wrong type. On a value that is no object, find returns end, so a required member reads as
 * missing and an optional one as none; calling require_object first gives the error that names the
 * real trouble.
 */
#include "base/json_fields.hpp"

#include "base/json_description.hpp"
#include "base/strict_json.hpp"

namespace {

Error missing_field(const char* key)
{
    return Error { std::string("missing field `") + key + "`" };
}

} // namespace

Result<std::string> read_required_string(const nlohmann::json& object, const char* key)
{
    auto member = object.find(key);
    if (member == object.end())
        return missing_field(key);
    // A null member is present, so it fails here as an invalid type, not as a missing field.
    if (!member->is_string())
        return Error { invalid_type(*member, "a string") };
    return member->get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const nlohmann::json& object, const char* key)
{
    auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return std::optional<std::string>();
    if (!member->is_string())
        return Error { invalid_type(*member, "a string") };
    return std::optional(member->get<std::string>());
}

Result<std::uint64_t> read_required_u64(const nlohmann::json& object, const char* key)
{
    auto member = object.find(key);
    if (member == object.end())
        return missing_field(key);
    return read_strict_u64(*member);
}

Result<void> require_object(const nlohmann::json& value, const char* what)
{
    if (!value.is_object())
        return Error { invalid_type(value, what) };
    return {};
}
