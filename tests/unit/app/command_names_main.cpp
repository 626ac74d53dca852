// Prints the core's command table as JSON, for the page's check of its command map and of the fake
// core (ui/test/commandNames.check.mjs):
//   [{"name": "rename_chat", "testHook": false,
//     "args": [{"key": "accountId", "type": "string", "optional": false}, …]}, …]
// The rows of every build first, in table order, then the test-hook rows, then the shell's own
// commands (names "plugin:…", from the plugin table); an enum argument also lists its "values".
#include "app/command_table.hpp"
#include "app/plugin_table.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

const char* type_name(ArgType type)
{
    switch (type) {
    case ArgType::String:
        return "string";
    case ArgType::Number:
        return "number";
    case ArgType::Boolean:
        return "boolean";
    case ArgType::Enum:
        return "enum";
    case ArgType::Object:
        return "object";
    case ArgType::Any:
        return "any";
    }
    return "?";
}

nlohmann::ordered_json describe(std::string_view name, std::span<const ArgSpec> specs, bool test_hook)
{
    auto args = nlohmann::ordered_json::array();
    for (const auto& spec : specs) {
        nlohmann::ordered_json arg { { "key", spec.key }, { "type", type_name(spec.type) },
            { "optional", spec.optional } };
        if (spec.type == ArgType::Enum)
            arg["values"] = std::vector<std::string_view>(spec.values.begin(), spec.values.end());
        args.push_back(std::move(arg));
    }
    return { { "name", name }, { "testHook", test_hook }, { "args", std::move(args) } };
}

} // namespace

int main()
{
    auto table = nlohmann::ordered_json::array();
    auto app_rows = app_command_rows();
    for (const auto& row : app_rows)
        table.push_back(describe(row.name, row.args, false));
    for (const auto& row : command_rows())
        if (std::ranges::none_of(app_rows, [&](const CommandRow& app) { return app.name == row.name; }))
            table.push_back(describe(row.name, row.args, true));
    for (const auto& row : plugin_rows())
        table.push_back(describe(row.name, row.args, false));
    std::printf("%s\n", table.dump(2).c_str());
    return 0;
}
