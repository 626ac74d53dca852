#pragma once

#include "app/command_table.hpp"
#include "commands/invocation.hpp"
#include "platform/app_handle.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>

// Calls a command through the table as the page does and waits for its answer: the result's JSON
// text, or "error: " and the rejection's message ("no such command", "no answer" when it never
// came).
inline std::string call_command(AppHandle& handle, const std::string& name, const nlohmann::json& payload)
{
    auto answer = std::make_shared<std::promise<CommandReply>>();
    auto reply = answer->get_future();
    Invocation invocation { name, payload,
        ReplyChannel([answer](CommandReply r) { answer->set_value(std::move(r)); }), &handle };
    if (!dispatch_command(std::move(invocation)))
        return "no such command";
    if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return "no answer";
    auto got = reply.get();
    return got.ok ? got.json : "error: " + nlohmann::json::parse(got.json).get<std::string>();
}
