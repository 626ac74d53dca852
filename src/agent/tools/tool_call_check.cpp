#include "agent/tools/tool_call_check.hpp"

#include "base/json_limits.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// A tool-call message holds the arguments inside its parts array and its one part: two levels more
// than the call itself, which must still fit the store's nesting limit to be recorded.
constexpr std::size_t record_levels_above_arguments = 2;

// A member name as a refusal quotes it; a model can send names of any length.
std::string code_name(std::string_view name)
{
    return "`" + truncate_with_ellipsis(name, 64) + "`";
}

struct LimitCheck {
    std::optional<std::string> fault;
    std::size_t deepest = 0;
};

// Depth and text sizes, walked with a stack of its own: a call may nest far deeper than recursion
// could follow. Each value remembers the top-level member it sits in, for the refusal's wording.
LimitCheck check_limits(const json& arguments)
{
    struct Open {
        const json* value;
        std::size_t depth;
        std::string_view member;
    };
    auto where = [](std::string_view member) {
        return member.empty() ? std::string("its arguments") : code_name(member);
    };
    LimitCheck check;
    std::vector<Open> open { { &arguments, 1, {} } };
    while (!open.empty()) {
        auto [value, depth, member] = open.back();
        open.pop_back();
        if (value->is_string() && value->get_ref<const std::string&>().size() > max_tool_argument_text_bytes)
            return { where(member) + " holds a text longer than 64 KiB", check.deepest };
        if (!value->is_structured())
            continue;
        if (depth > max_json_depth)
            return { where(member) + " is nested deeper than 64 levels", check.deepest };
        check.deepest = std::max(check.deepest, depth);
        if (value->is_array()) {
            for (const auto& item : *value)
                open.push_back({ &item, depth + 1, member });
            continue;
        }
        for (const auto& [name, item] : value->items()) {
            std::string_view inner = depth == 1 ? std::string_view(name) : member;
            if (name.size() > max_tool_argument_text_bytes)
                return { where(inner) + " holds a name longer than 64 KiB", check.deepest };
            open.push_back({ &item, depth + 1, inner });
        }
    }
    // Within the depth limit writing is safe; invalid UTF-8 is measured as its replacement.
    if (arguments.dump(-1, ' ', false, json::error_handler_t::replace).size() > max_tool_arguments_bytes)
        check.fault = "its arguments are larger than 256 KiB";
    return check;
}

bool has_type(const json& value, std::string_view type)
{
    if (type == "string")
        return value.is_string();
    if (type == "integer")
        return value.is_number_integer();
    if (type == "array")
        return value.is_array();
    if (type == "object")
        return value.is_object();
    return false;
}

std::string type_phrase(std::string_view type)
{
    bool vowel = !type.empty() && std::string_view("aeiou").find(type.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(type);
}

// The values an enum allows, as a refusal lists them.
std::string listed(const json& values)
{
    std::string list;
    for (const auto& value : values)
        list += (list.empty() ? "" : ", ") + (value.is_string() ? value.get<std::string>() : value.dump());
    return list;
}

// -1, 0 or 1 as integer `a` is below, equal to or above integer `b`, whichever signedness the
// parser gave each (a model may send a number past the signed range).
int compare_integers(const json& a, const json& b)
{
    auto negative = [](const json& n) { return !n.is_number_unsigned() && n.get<std::int64_t>() < 0; };
    if (negative(a) != negative(b))
        return negative(a) ? -1 : 1;
    if (negative(a)) {
        auto x = a.get<std::int64_t>(), y = b.get<std::int64_t>();
        return (x > y) - (x < y);
    }
    auto x = a.get<std::uint64_t>(), y = b.get<std::uint64_t>();
    return (x > y) - (x < y);
}

// A scalar's enum and bounds, once its type is right.
std::optional<std::string> value_fault(const json& schema, const json& value, const std::string& name)
{
    if (auto allowed = schema.find("enum");
        allowed != schema.end() && std::find(allowed->begin(), allowed->end(), value) == allowed->end())
        return name + " must be one of " + listed(*allowed);
    if (!value.is_number_integer())
        return std::nullopt;
    if (auto minimum = schema.find("minimum");
        minimum != schema.end() && compare_integers(value, *minimum) < 0)
        return name + " must be at least " + minimum->dump();
    if (auto maximum = schema.find("maximum");
        maximum != schema.end() && compare_integers(value, *maximum) > 0)
        return name + " must be at most " + maximum->dump();
    return std::nullopt;
}

// One value against its schema (the catalogue's keywords: type, properties, required,
// additionalProperties false, items, enum, minimum, maximum). Follows the schema, not the value, so
// it goes no deeper than the schema does. `path` names the value in the refusal; empty for the
// arguments themselves.
std::optional<std::string> schema_fault(const json& schema, const json& value, const std::string& path)
{
    const auto& type = schema.at("type").get_ref<const std::string&>();
    std::string name = path.empty() ? std::string("its arguments") : code_name(path);
    if (!has_type(value, type))
        return name + " must be " + type_phrase(type);
    if (auto fault = value_fault(schema, value, name))
        return fault;
    if (value.is_array()) {
        if (auto items = schema.find("items"); items != schema.end())
            for (std::size_t index = 0; index < value.size(); ++index)
                if (auto fault = schema_fault(*items, value[index], path + "[" + std::to_string(index) + "]"))
                    return fault;
        return std::nullopt;
    }
    if (!value.is_object())
        return std::nullopt;

    static const json no_members = json::object();
    static const json none_required = json::array();
    auto found = schema.find("properties");
    const json& properties = found != schema.end() ? *found : no_members;
    found = schema.find("required");
    const json& required = found != schema.end() ? *found : none_required;
    auto is_required = [&](const std::string& name) {
        return std::find(required.begin(), required.end(), json(name)) != required.end();
    };
    auto member_path = [&](const std::string& name) { return path.empty() ? name : path + "." + name; };

    for (const auto& [name, member] : value.items()) {
        auto property = properties.find(name);
        if (property == properties.end())
            return code_name(member_path(name)) + " is not one of its arguments";
        // Models often write null for an optional argument they leave out; the tools read it so.
        if (member.is_null() && !is_required(name))
            continue;
        if (auto fault = schema_fault(*property, member, member_path(name)))
            return fault;
    }
    for (const auto& name : required)
        if (!value.contains(name.get_ref<const std::string&>()))
            return code_name(member_path(name.get<std::string>())) + " is required";
    return std::nullopt;
}

struct CallFault {
    std::string fault;
    bool keeps_arguments = false;
};

std::optional<CallFault> call_fault(const AgentToolDefinition& definition, const json& arguments)
{
    auto limits = check_limits(arguments);
    if (limits.fault)
        return CallFault { *limits.fault, false };
    // A call without arguments comes as null (the worker writes a model's missing arguments so).
    static const json no_arguments = json::object();
    if (auto fault
        = schema_fault(definition.input_schema, arguments.is_null() ? no_arguments : arguments, {}))
        return CallFault { *fault, limits.deepest + record_levels_above_arguments <= max_json_depth };
    return std::nullopt;
}

// Whether the user may change member `name` of a call on its card: only the text of a rule
// proposed or updated, never which rule, the proposal, or anything of another tool.
bool card_edits(const AgentToolDefinition& definition, std::string_view name)
{
    auto change = definition.handling.rule_change;
    return change && *change != AgentRuleOperation::Disable && name == "text";
}

} // namespace

std::optional<ToolCallRefusal> check_tool_call(const AgentToolDefinition& definition, const json& arguments)
{
    auto fault = call_fault(definition, arguments);
    if (!fault)
        return std::nullopt;
    return ToolCallRefusal { "Refused the " + std::string(definition.name) + " call: " + fault->fault + ".",
        fault->keeps_arguments };
}

std::optional<std::string> check_answer_arguments(
    const AgentToolDefinition& definition, const json& announced, const json& answered)
{
    auto refusal = [&](const std::string& fault) {
        return "Refused the answer to the " + std::string(definition.name) + " call: " + fault + ".";
    };
    // The executor's own members are checked for being unchanged below, not against the schema.
    json own = answered;
    if (own.is_object() && definition.handling.rule_change) {
        own.erase(std::string(proposal_id_member));
        own.erase(std::string(current_rule_text_member));
    }
    if (auto fault = call_fault(definition, own))
        return refusal(fault->fault);
    if (!announced.is_object() || !answered.is_object()) {
        if (announced != answered)
            return refusal("its arguments differ from the call that was shown");
        return std::nullopt;
    }
    // An absent member and a null one read the same to the tools.
    auto value_of = [](const json& object, const std::string& name) {
        auto found = object.find(name);
        return found == object.end() ? json(nullptr) : *found;
    };
    for (const json* side : { &announced, &answered })
        for (const auto& member : side->items())
            if (const auto& name = member.key();
                !card_edits(definition, name) && value_of(announced, name) != value_of(answered, name))
                return refusal(code_name(name) + " differs from the call that was shown");
    return std::nullopt;
}
