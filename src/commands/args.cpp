/*
 * Looks up one argument in a call's payload and checks the JSON type of the value found, giving
 * back the native value or an Error saying what was wrong. The value readers know neither key nor
 * command, so their reasons stay bare until with_context puts both in front.
 */
#include "commands/args.hpp"

#include "base/json_description.hpp"
#include "base/strict_json.hpp"

namespace args_detail {

Result<const nlohmann::json*> find_value(const ArgRef& ref)
{
    if (std::holds_alternative<RawBytes>(ref.invocation.payload))
        return with_context(ref,
            Error { "command " + std::string(ref.command) + " expected a value for key "
                + std::string(ref.key) + " but the IPC call used a bytes payload" });
    const auto& payload = std::get<nlohmann::json>(ref.invocation.payload);
    // A null or array payload counts as having no keys, so a command whose arguments are all
    // optional still runs with one.
    if (!payload.is_object())
        return nullptr;
    auto entry = payload.find(ref.key);
    if (entry == payload.end())
        return nullptr;
    // The pointer goes into the invocation's own payload, so it must not outlive the invocation or
    // a move of it.
    return &*entry;
}

Error missing_key(const ArgRef& ref)
{
    return with_context(ref,
        Error { "command " + std::string(ref.command) + " missing required key " + std::string(ref.key) });
}

// Only the message of `reason` is carried on. Apply it once per error: what find_value and
// missing_key return already has the prefix.
Error with_context(const ArgRef& ref, const Error& reason)
{
    return Error { "invalid args `" + std::string(ref.key) + "` for command `" + std::string(ref.command)
        + "`: " + reason.message };
}

} // namespace args_detail

Result<std::string> ArgTraits<std::string>::read(const nlohmann::json& value)
{
    if (!value.is_string())
        return Error { invalid_type(value, "a string") };
    return value.get<std::string>();
}

Result<bool> ArgTraits<bool>::read(const nlohmann::json& value)
{
    if (!value.is_boolean())
        return Error { invalid_type(value, "a boolean") };
    return value.get<bool>();
}

Result<std::uint64_t> ArgTraits<std::uint64_t>::read(const nlohmann::json& value)
{
    return read_strict_u64(value);
}

namespace {

Result<std::size_t> variant_named(const std::string& name, std::span<const std::string_view> names)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return Error { "unknown variant `" + name + "`, expected " + expected_variants(names) };
}

} // namespace

Result<std::size_t> read_variant_index(const nlohmann::json& value, std::span<const std::string_view> names)
{
    if (value.is_string())
        return variant_named(value.get_ref<const std::string&>(), names);
    if (!value.is_object())
        return Error { invalid_type(value, "string or map") };
    // The begin() calls below need an entry to exist; `{}` and maps of two keys stop here.
    if (value.size() != 1)
        return Error { invalid_value(value, "map with a single key") };
    // The variant is told by the key first; only then is its (unit) content looked at.
    auto variant = variant_named(value.begin().key(), names);
    if (!variant)
        return variant;
    // {"user": null} gives the same index as "user", while {"user": 1} fails here.
    if (!value.begin().value().is_null())
        return Error { invalid_type(value.begin().value(), "unit") };
    return variant;
}
