#pragma once

#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string_view>

struct AppHandle;

// The body of respond_agent_tool_approval: takes the waiting call out of the table and hands it the
// user's decision, with `arguments` when given (else the ones announced to the page). The executor
// then marks the approval message and runs the tool or the denial. On the command thread.
// "Tool approval request is no longer pending." when no call waits under `request_id`; "Tool
// approval request is no longer active." when the executor stopped waiting before the decision
// came (the message is then marked cancelled and nothing runs). Edited `arguments` that change more
// than the card lets the user edit, or break the tool's schema, are refused (check_answer_arguments):
// the call is cancelled and does not run.
Result<void> respond_agent_tool_approval(const AppHandle& app, std::string_view request_id, bool approved,
    const std::optional<nlohmann::json>& arguments);

#ifdef TALLOWMERE_TEST_HOOKS
// Test-hook builds only: runs between taking the entry out of the table and sending the decision,
// so a test can cross an answer with a cancellation at that point. Empty: nothing runs.
void set_approval_answer_pause(std::function<void()> pause);
#endif
