#include "agent/records/config_record.hpp"

#include "agent/records/json_positions.hpp"
#include "base/json_description.hpp"
#include "base/json_fields.hpp"
#include "base/strict_json.hpp"

#include <array>
#include <span>

namespace {

using Json = nlohmann::json;

template <typename Enum, std::size_t count>
std::string_view name_of(const std::array<std::string_view, count>& names, Enum value)
{
    return names[static_cast<std::size_t>(value)];
}

// Reads the parsed stored record, remembering the JSON pointer of the value where the first fault
// was found so that the caller can turn it into a line and column of the text.
class StoredRecordReader {
public:
    Result<AgentConfig> record(const Json& value)
    {
        if (!value.is_object())
            return fault("", invalid_type(value, "struct AgentConfig"));
        AgentConfig config;
        std::array<bool, 14> present {};
        for (const auto& [key, member] : value.items()) {
            auto index = field_index(key);
            if (!index)
                continue;
            if (auto read = read_field(*index, member, json_pointer_child("", key), config); !read)
                return read.error();
            present[*index] = true;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (present[i])
                continue;
            if (i == ollama_model_field)
                config.ollama_model.reset();
            else if (i == allow_rules_field)
                config.allow_agent_rule_management = true;
            else
                return fault("", "missing field `" + std::string(fields[i]) + "`");
        }
        return config;
    }

    const std::string& fault_path() const { return m_fault_path; }

private:
    static constexpr std::array<std::string_view, 14> fields { "version", "accountId", "enabled",
        "accessScope", "includedLabelIds", "excludedLabelIds", "capabilities", "checkFrequency", "providerId",
        "ollamaModel", "allowAgentRuleManagement", "rules", "createdAt", "updatedAt" };
    static constexpr std::size_t ollama_model_field = 9;
    static constexpr std::size_t allow_rules_field = 10;

    static std::optional<std::size_t> field_index(std::string_view key)
    {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == key)
                return i;
        return std::nullopt;
    }

    Result<void> read_field(
        std::size_t index, const Json& value, const std::string& path, AgentConfig& config)
    {
        switch (index) {
        case 0:
            return assign(config.version, version(value, path));
        case 1:
            return assign(config.account_id, text(value, path));
        case 2:
            return assign(config.enabled, boolean(value, path));
        case 3:
            return assign(
                config.access_scope, variant<AgentAccessScope>(value, path, agent_access_scope_names));
        case 4:
            return assign(config.included_label_ids, texts(value, path));
        case 5:
            return assign(config.excluded_label_ids, texts(value, path));
        case 6:
            return assign(config.capabilities, capabilities(value, path));
        case 7:
            return assign(config.check_frequency,
                variant<AgentCheckFrequency>(value, path, agent_check_frequency_names));
        case 8:
            return assign(config.provider_id, variant<AgentProviderId>(value, path, agent_provider_id_names));
        case 9:
            if (value.is_null()) {
                config.ollama_model.reset();
                return {};
            }
            return assign(config.ollama_model, text(value, path));
        case 10:
            return assign(config.allow_agent_rule_management, boolean(value, path));
        case 11:
            return assign(config.rules, rules(value, path));
        case 12:
            return assign(config.created_at, text(value, path));
        default:
            return assign(config.updated_at, text(value, path));
        }
    }

    template <typename Target, typename T> static Result<void> assign(Target& target, Result<T> value)
    {
        if (!value)
            return value.error();
        target = std::move(value).value();
        return {};
    }

    Error fault(const std::string& path, std::string message)
    {
        m_fault_path = path;
        return Error { std::move(message) };
    }

    Result<std::uint8_t> version(const Json& value, const std::string& path)
    {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 255)
            return static_cast<std::uint8_t>(value.get<std::uint64_t>());
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255)
            return static_cast<std::uint8_t>(value.get<std::int64_t>());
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
    template <typename Enum, std::size_t count>
    Result<Enum> variant(
        const Json& value, const std::string& path, const std::array<std::string_view, count>& names)
    {
        const Json* unit = nullptr;
        std::string name;
        if (value.is_string()) {
            name = value.get<std::string>();
        } else if (value.is_object() && value.size() == 1) {
            name = value.begin().key();
            unit = &value.begin().value();
        } else if (value.is_object()) {
            return fault(path, invalid_value(value, "map with a single key"));
        } else {
            return fault(path, invalid_type(value, "string or map"));
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (names[i] != name)
                continue;
            if (unit && !unit->is_null())
                return fault(json_pointer_child(path, name), invalid_type(*unit, "unit"));
            return static_cast<Enum>(i);
        }
        return fault(path, "unknown variant `" + name + "`, expected " + expected_variants(names));
    }

    template <typename T, typename ReadElement>
    Result<std::vector<T>> list(const Json& value, const std::string& path, ReadElement read_element)
    {
        if (!value.is_array())
            return fault(path, invalid_type(value, "a sequence"));
        std::vector<T> list;
        for (std::size_t i = 0; i < value.size(); ++i) {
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
            return variant<AgentCapability>(v, p, agent_capability_names);
        });
    }

    Result<std::vector<AgentRule>> rules(const Json& value, const std::string& path)
    {
        return list<AgentRule>(
            value, path, [this](const Json& v, const std::string& p) { return rule(v, p); });
    }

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

    std::string m_fault_path;
};

nlohmann::ordered_json rule_json(const AgentRule& rule)
{
    return { { "id", rule.id }, { "text", rule.text } };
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
    auto names = [](const std::vector<AgentCapability>& capabilities) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (auto capability : capabilities)
            list.push_back(name_of(agent_capability_names, capability));
        return list;
    };
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (const auto& rule : config.rules)
        rules.push_back(rule_json(rule));
    return {
        { "version", config.version },
        { "accountId", config.account_id },
        { "enabled", config.enabled },
        { "accessScope", name_of(agent_access_scope_names, config.access_scope) },
        { "includedLabelIds", config.included_label_ids },
        { "excludedLabelIds", config.excluded_label_ids },
        { "capabilities", names(config.capabilities) },
        { "checkFrequency", name_of(agent_check_frequency_names, config.check_frequency) },
        { "providerId", name_of(agent_provider_id_names, config.provider_id) },
        { "ollamaModel", or_null(config.ollama_model) },
        { "allowAgentRuleManagement", config.allow_agent_rule_management },
        { "rules", std::move(rules) },
        { "createdAt", config.created_at },
        { "updatedAt", config.updated_at },
    };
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
        if (positions.first_repeated_key_end)
            return Error { parsed.error().message
                + describe_position(text, *positions.first_repeated_key_end) };
        return parsed.error();
    }
    StoredRecordReader reader;
    auto config = reader.record(*parsed);
    if (!config) {
        auto positions = scan_json_positions(text);
        auto end = positions.value_end.find(reader.fault_path());
        std::size_t offset = end == positions.value_end.end() ? text.size() : end->second;
        return Error { config.error().message + describe_position(text, offset) };
    }
    return config;
}
