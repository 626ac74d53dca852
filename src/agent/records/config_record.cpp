/*
 * Converts a configuration to JSON text and back, with the table agent_config_fields driving both
 * directions. Writing visits the table in order and picks a value_json overload by each member's
 * type. Reading first parses the text strictly, then lets StoredRecordReader fill a record member
 * by member, stopping at the first fault. The reader knows only JSON pointers, so
 * parse_agent_config scans the text a second time, on failure alone, to turn the pointer into a
 * line and column.
 */
#include "agent/records/config_record.hpp"

#include "agent/records/config_draft_args.hpp"
#include "agent/records/json_positions.hpp"
#include "base/json_description.hpp"
#include "base/json_fields.hpp"
#include "base/strict_json.hpp"

#include <array>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using Json = nlohmann::json;

// An enumeration of the record is written under the name its argument reader takes
// (config_draft_args.hpp).
template <typename Enum> std::string_view name_of(Enum value)
{
    // Uses the enumerator's number as an index, so the names must stand in enumerator order from
    // 0; variant() relies on the same order to get back.
    return ArgTraits<Enum>::values[static_cast<std::size_t>(value)];
}

// Reads the parsed stored record, remembering the JSON pointer of the value where the first fault
// was found so that the caller can turn it into a line and column of the text.
class StoredRecordReader {
public:
    // Takes the object form only; the array form that the argument reader accepts is a fault here.
    Result<AgentConfig> record(const Json& value)
    {
        if (!value.is_object())
            return fault("", invalid_type(value, "struct AgentConfig"));
        AgentConfig config;
        // Indexed by position in agent_config_fields, which both loops below count in the same
        // way.
        std::array<bool, field_count> present {};
        // nlohmann::json iterates an object by sorted key and not by place in the text, so of two
        // faulty members the one whose key sorts first is reported.
        for (const auto& [key, member] : value.items()) {
            // Starts out as success, so a key that matches no field is passed over.
            Result<void> read;
            std::size_t index = 0;
            for_each_config_field(agent_config_fields, [&](const auto& field) {
                if (field.key == key) {
                    read = read_value(config.*field.member, member, json_pointer_child("", key));
                    present[index] = read.has_value();
                }
                ++index;
            });
            if (!read)
                return read.error();
        }
        // A field that may be missing keeps the default the record was made with.
        std::optional<Error> missing;
        // Runs after all members were read, so a faulty value is reported before a missing field.
        // Of several missing fields the first in table order is named, and the fault is placed at
        // the whole record (pointer "").
        std::size_t index = 0;
        for_each_config_field(agent_config_fields, [&](const auto& field) {
            if (!missing && !present[index] && field.presence == FieldPresence::Required)
                missing = fault("", "missing field `" + std::string(field.key) + "`");
            ++index;
        });
        if (missing)
            return *missing;
        return config;
    }

    // Meaningful only after record() has failed; the empty path it starts with is also the pointer
    // of the whole record.
    const std::string& fault_path() const { return m_fault_path; }

private:
    static constexpr std::size_t field_count = std::tuple_size_v<decltype(agent_config_fields)>;

    // The read_value overloads are chosen by the type of the record's member, so a field of a new
    // type needs an overload here as well as a value_json that can write it.
    Result<void> read_value(std::uint8_t& target, const Json& value, const std::string& path)
    {
        return assign(target, version(value, path));
    }
    Result<void> read_value(std::string& target, const Json& value, const std::string& path)
    {
        return assign(target, text(value, path));
    }
    Result<void> read_value(bool& target, const Json& value, const std::string& path)
    {
        return assign(target, boolean(value, path));
    }
    Result<void> read_value(std::optional<std::string>& target, const Json& value, const std::string& path)
    {
        // Null is accepted for optional members only; the other overloads report it as a wrong
        // type.
        if (value.is_null()) {
            target.reset();
            return {};
        }
        return assign(target, text(value, path));
    }
    template <typename Enum>
    requires std::is_enum_v<Enum> Result<void> read_value(
        Enum& target, const Json& value, const std::string& path)
    {
        return assign(target, variant<Enum>(value, path, ArgTraits<Enum>::values));
    }
    Result<void> read_value(std::vector<std::string>& target, const Json& value, const std::string& path)
    {
        return assign(target, texts(value, path));
    }
    Result<void> read_value(std::vector<AgentCapability>& target, const Json& value, const std::string& path)
    {
        return assign(target, capabilities(value, path));
    }
    Result<void> read_value(std::vector<AgentRule>& target, const Json& value, const std::string& path)
    {
        return assign(target, rules(value, path));
    }

    // Moves a good value into the target; on failure the target keeps what it had and the error is
    // passed on.
    template <typename Target, typename T> static Result<void> assign(Target& target, Result<T> value)
    {
        if (!value)
            return value.error();
        target = std::move(value).value();
        return {};
    }

    // Remembers the place and builds the error in one step. Reading stops at the first fault, so a
    // remembered path is not overwritten by a later one.
    Error fault(const std::string& path, std::string message)
    {
        m_fault_path = path;
        return Error { std::move(message) };
    }

    Result<std::uint8_t> version(const Json& value, const std::string& path)
    {
        // The range is checked on the 64-bit value before narrowing, as a cast alone would turn
        // 300 into 44.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 255)
            return static_cast<std::uint8_t>(value.get<std::uint64_t>());
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255)
            return static_cast<std::uint8_t>(value.get<std::int64_t>());
        // Splits the two messages: 300 and -1 are integers out of range, hence an invalid value,
        // while 1.0 or "1" is of the wrong type.
        if (value.is_number_integer() || value.is_number_unsigned())
            return fault(path, invalid_value(value, "u8"));
        return fault(path, invalid_type(value, "u8"));
    }

    Result<std::string> text(const Json& value, const std::string& path)
    {
        if (!value.is_string())
            return fault(path, invalid_type(value, "a string"));
        return value.get<std::string>();
    }

    Result<bool> boolean(const Json& value, const std::string& path)
    {
        if (!value.is_boolean())
            return fault(path, invalid_type(value, "a boolean"));
        return value.get<bool>();
    }

    // An enumeration value as its text, or (the other form enum values take in our JSON) a map whose
    // one key is the text and whose value is null.
    template <typename Enum>
    Result<Enum> variant(const Json& value, const std::string& path, std::span<const std::string_view> names)
    {
        // Stays null for the string form, so the check for a null value applies to the map form
        // only: "x" and {"x":null} read the same.
        const Json* unit = nullptr;
        std::string name;
        if (value.is_string()) {
            name = value.get<std::string>();
        } else if (value.is_object() && value.size() == 1) {
            name = value.begin().key();
            unit = &value.begin().value();
        } else if (value.is_object()) {
            // Reached by an empty object as well as by one with two or more keys.
            return fault(path, invalid_value(value, "map with a single key"));
        } else {
            return fault(path, invalid_type(value, "string or map"));
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] != name)
                continue;
            // Checked only once the name is known, so a map with an unknown name is reported for
            // its name whatever its value is. The fault points at the value inside the map.
            if (unit && !unit->is_null())
                return fault(json_pointer_child(path, name), invalid_type(*unit, "unit"));
            return static_cast<Enum>(i);
        }
        return fault(path, "unknown variant `" + name + "`, expected " + expected_variants(names));
    }

    // Shared by the three list members. `read_element` gets each element with its own pointer, and
    // the first bad element ends the list, so no partial list is returned.
    template <typename T, typename ReadElement>
    Result<std::vector<T>> list(const Json& value, const std::string& path, ReadElement read_element)
    {
        if (!value.is_array())
            return fault(path, invalid_type(value, "a sequence"));
        std::vector<T> list;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // An index is all digits and needs no escaping in a pointer; object keys go through
            // json_pointer_child instead.
            auto element = read_element(value[i], path + "/" + std::to_string(i));
            if (!element)
                return element.error();
            list.push_back(std::move(element).value());
        }
        return list;
    }

    Result<std::vector<std::string>> texts(const Json& value, const std::string& path)
    {
        return list<std::string>(
            value, path, [this](const Json& v, const std::string& p) { return text(v, p); });
    }

    Result<std::vector<AgentCapability>> capabilities(const Json& value, const std::string& path)
    {
        return list<AgentCapability>(value, path, [this](const Json& v, const std::string& p) {
            return variant<AgentCapability>(v, p, ArgTraits<AgentCapability>::values);
        });
    }

    Result<std::vector<AgentRule>> rules(const Json& value, const std::string& path)
    {
        return list<AgentRule>(
            value, path, [this](const Json& v, const std::string& p) { return rule(v, p); });
    }

    // Unknown keys are skipped as in the record itself. A wrong type in `id` or `text` is reported
    // before a missing field, and a missing `id` before a missing `text`.
    Result<AgentRule> rule(const Json& value, const std::string& path)
    {
        if (!value.is_object())
            return fault(path, invalid_type(value, "struct AgentRule"));
        AgentRule rule;
        bool has_id = false, has_text = false;
        for (const auto& [key, member] : value.items()) {
            if (key == "id") {
                if (auto read = assign(rule.id, text(member, json_pointer_child(path, key))); !read)
                    return read.error();
                has_id = true;
            } else if (key == "text") {
                if (auto read = assign(rule.text, text(member, json_pointer_child(path, key))); !read)
                    return read.error();
                has_text = true;
            }
        }
        if (!has_id)
            return fault(path, "missing field `id`");
        if (!has_text)
            return fault(path, "missing field `text`");
        return rule;
    }

    // JSON pointer of the faulty value, written only by fault().
    std::string m_fault_path;
};

// The ordered type keeps `id` ahead of `text` in the output.
nlohmann::ordered_json rule_json(const AgentRule& rule)
{
    return { { "id", rule.id }, { "text", rule.text } };
}

// Being no template, this overload wins over the generic one below for a rule, also when the list
// overload calls value_json on its elements.
nlohmann::ordered_json value_json(const AgentRule& rule)
{
    return rule_json(rule);
}

template <typename T> nlohmann::ordered_json value_json(const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return name_of(value);
    else
        return value;
}

template <typename T> nlohmann::ordered_json value_json(const std::optional<T>& value)
{
    return or_null(value);
}

// The overloads for elements must be declared above: for a std::string element, argument-dependent
// lookup searches only std and would not find a later one. Starting from an explicit array makes
// an empty list `[]`, where a default value would be null.
template <typename T> nlohmann::ordered_json value_json(const std::vector<T>& list)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto& element : list)
        json.push_back(value_json(element));
    return json;
}

std::string compact(const nlohmann::ordered_json& value)
{
    // Stored texts are checked UTF-8, so nothing is replaced in practice; replacing beats throwing.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::string serialize_agent_rule(const AgentRule& rule)
{
    return compact(rule_json(rule));
}

nlohmann::ordered_json agent_config_to_json_value(const AgentConfig& config)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for_each_config_field(agent_config_fields,
        [&](const auto& field) { json[std::string(field.key)] = value_json(config.*field.member); });
    return json;
}

std::string serialize_agent_config(const AgentConfig& config)
{
    return compact(agent_config_to_json_value(config));
}

Result<AgentConfig> parse_agent_config(std::string_view text)
{
    auto parsed = parse_strict_json(text);
    if (!parsed) {
        // The parser's own messages already carry their position; only the repeated key needs one.
        auto positions = scan_json_positions(text);
        // With no repeated key found, the parser's error goes out unchanged, so it does not get a
        // second position.
        if (positions.first_repeated_key_end)
            return Error { parsed.error().message
                + describe_position(text, *positions.first_repeated_key_end) };
        return parsed.error();
    }
    // The reader must live until its fault_path() has been looked up below.
    StoredRecordReader reader;
    auto config = reader.record(*parsed);
    if (!config) {
        auto positions = scan_json_positions(text);
        // The reader's pointers and the scan's keys have to be spelled alike for this to match,
        // for example "/version". A pointer the scan does not know falls back to the end of the
        // text.
        auto end = positions.value_end.find(reader.fault_path());
        std::size_t offset = end == positions.value_end.end() ? text.size() : end->second;
        return Error { config.error().message + describe_position(text, offset) };
    }
    return config;
}
