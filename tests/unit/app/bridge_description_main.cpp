// Prints the description of the bridge as JSON, from which the page's types are generated
// (ui/scripts/generateBridge.mjs) and against which the page and the fake core are checked
// (ui/test/bridge.check.mjs):
//   commands   [{"name": "rename_chat", "testHook": false,
//                "args": [{"key": "accountId", "type": "string", "optional": false}, …],
//                "reply": shape}, …]: the rows of every build first, in table order, then the
//              test-hook rows, then the shell's own commands (names "plugin:…", from the plugin
//              table); an enum argument also lists its "values"
//   events     [{"name": "reminder-fired", "payload": shape}, …]
//   records    {name: [{"key", "shape", "optional"?}, …]}: every record a shape names
//   enums      {name: [names…]}: every enumeration a shape names, and those the page compares
//   errorKinds the kinds a rejection may carry
//   configTables  the agent configuration's tables (config_tables.cpp)
// Shapes as commands/reply_shape.hpp prints them.
#include "config_tables.hpp"

#include "agent/records/config_record.hpp"
#include "app/bridge_events.hpp"
#include "app/command_table.hpp"
#include "app/plugin_table.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

nlohmann::ordered_json describe(
    std::string_view name, std::span<const ArgSpec> specs, bool test_hook, ShapeOf reply, ShapeBook& book)
{
    auto args = nlohmann::ordered_json::array();
    for (const auto& spec : specs) {
        nlohmann::ordered_json arg { { "key", spec.key }, { "type", name_of(arg_types, spec.type) },
            { "optional", spec.optional } };
        if (spec.type == ArgType::Enum)
            arg["values"] = std::vector<std::string_view>(spec.values.begin(), spec.values.end());
        args.push_back(std::move(arg));
    }
    return { { "name", name }, { "testHook", test_hook }, { "args", std::move(args) },
        { "reply", reply(book) } };
}

} // namespace

int main()
{
    ShapeBook book;
    auto commands = nlohmann::ordered_json::array();
    auto app_rows = app_command_rows();
    for (const auto& row : app_rows)
        commands.push_back(describe(row.name, row.args, false, row.reply, book));
    for (const auto& row : command_rows())
        if (std::ranges::none_of(app_rows, [&](const CommandRow& app) { return app.name == row.name; }))
            commands.push_back(describe(row.name, row.args, true, row.reply, book));
    for (const auto& row : plugin_rows())
        commands.push_back(describe(row.name, row.args, false, row.reply, book));
    auto events = nlohmann::ordered_json::array();
    for (const auto& event : bridge_events)
        events.push_back({ { "name", event.name }, { "payload", event.payload(book) } });
    // What the page saves as a draft is read as an object argument; its shape types the page's side.
    shape_of<AgentConfigDraft>(book);
    for (const auto& names : bridge_only_enums)
        add_enum(book, names);
    nlohmann::ordered_json description {
        { "commands", std::move(commands) },
        { "events", std::move(events) },
        { "records", std::move(book.records) },
        { "enums", std::move(book.enums) },
        { "errorKinds",
            std::vector<std::string_view>(bridge_error_kinds.names.begin(), bridge_error_kinds.names.end()) },
        { "configTables", config_tables() },
    };
    std::printf("%s\n", description.dump(2).c_str());
    return 0;
}
