#pragma once

#include "agent/providers/codex/app_server_queue.hpp"
#include "agent/tools/executor.hpp"
#include "agent/turns/cancel_signal.hpp"
#include "base/result.hpp"
#include "platform/child_process.hpp"
#include "platform/task.hpp"
#include "platform/test_env.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class AppServerStdin;
struct AppHandle;

// The Codex app-server child of one turn and the JSON-RPC channel over its standard streams: one
// JSON value per line each way.

inline constexpr std::string_view app_server_stdin_missing_text = "Codex app-server stdin was not available.";
inline constexpr std::string_view app_server_stdout_missing_text
    = "Codex app-server stdout was not available.";
inline constexpr std::string_view app_server_stderr_missing_text
    = "Codex app-server stderr was not available.";

// What the error output keeps: its first characters, then "...".
inline constexpr std::size_t app_server_stderr_limit = 1200;

// The child's error output so far, and whether its reader has ended.
struct StderrText {
    std::mutex mutex;
    std::string text;
    bool cut = false;
    bool ended = false;
};

// One Codex turn's child. Dropping it kills the child's whole group and reaps it, and stops the
// output reader's pending send, whichever way the turn's frame goes.
struct AppServerProcess {
    AppServerProcess(ChildProcess child, std::filesystem::path working_directory,
        std::shared_ptr<AppServerStdin> input, std::shared_ptr<AppServerQueue> messages,
        std::shared_ptr<StderrText> stderr_text, CancelReceiver output_gone);
    AppServerProcess(AppServerProcess&&) = default;
    AppServerProcess& operator=(AppServerProcess&&) = default;
    ~AppServerProcess();

    ChildProcess child;
    std::filesystem::path working_directory;
    std::shared_ptr<AppServerStdin> input;
    std::shared_ptr<AppServerQueue> messages;
    std::shared_ptr<StderrText> stderr_text;
    // Set the moment the reader meets the output's end, however many values still wait in the
    // queue: the child can no longer answer, whatever the turn is waiting for.
    CancelReceiver output_gone;
    std::uint64_t request_counter = 0;
    std::optional<std::string> thread_id;
    // Set once the reader's end marker was taken: every later wait reports the exit at once.
    bool output_ended = false;
};

// The first present of: TALLOWMERE_CODEX_PATH, CODEX_PATH (each trimmed, when valid UTF-8 and not
// blank), the two Codex.app folders, the same under $HOME, $HOME/.local/bin/codex and, in test-hook
// builds, the project's node_modules/.bin/codex. A bare name counts when a $PATH folder holds it
// and stays bare; any other candidate when it exists. "codex" when none is present.
std::string resolve_codex_executable(const EnvironmentLookup& environment);

// Starts the resolved program with the one argument "app-server" in the agent-runtime folder, in a
// process group of its own, and its two readers. From a run-time thread (the child dies with it).
// Errors: agent_runtime_dir's, "Could not start Codex app-server from `{}`: {}", the three
// "…was not available." texts.
Result<AppServerProcess> start_app_server(const AppHandle& app);

// Kills the child's group, reaps it (on the blocking pool) and closes its standard input.
Task<void> end_app_server(const AppHandle& app, AppServerProcess& process);

// Parses the child's output lines into `queue` until the output ends, then sets `ended` and queues
// the rest and the end. Each
// line is read within the bridge's JSON limits (max_json_text_bytes, max_json_depth): a line past
// them is queued as refused, unbuilt. Blank lines and lines that are not one whole JSON value are
// dropped; a last line without a line feed counts.
Task<void> read_child_json_lines(std::shared_ptr<boost::asio::posix::stream_descriptor> output,
    std::shared_ptr<AppServerQueue> queue, CancelSender ended);

// Collects the child's error output into `text` (sanitised UTF-8, cut once past the limit).
Task<void> collect_child_stderr(
    std::shared_ptr<boost::asio::posix::stream_descriptor> errors, std::shared_ptr<StderrText> text);

// " stderr: " and the trimmed error output cut to its limit, or "" when it is blank.
std::string append_stderr_to_error(StderrText& text);

// "Codex app-server exited." with the stderr suffix, once the error reader has ended or a short
// settling time is up.
Task<Error> app_server_exited_error(AppServerProcess& process);

// The value written as one line: compact JSON (keys sorted) and "\n", under the input's lock.
// Error: "Codex app-server write failed: {}".
Task<Result<void>> write_app_server_line(AppServerStdin& input, const nlohmann::json& value);

// The response {"id", "jsonrpc": "2.0", "result"} to one of the app-server's requests.
Task<Result<void>> send_app_server_message(AppServerStdin& input, nlohmann::json id, nlohmann::json result);

// The next value of the child, within `limit` (a fresh limit per call) and, when given, until the
// signal ends the wait. Errors: "Codex app-server exited." and "Timed out waiting for Codex
// app-server." with the stderr suffix; the signal's texts; for a line past the JSON limits "Refused a
// Codex app-server message: it is nested deeper than 64 levels or larger than 16 MiB".
Task<Result<nlohmann::json>> wait_app_server_message(
    AppServerProcess& process, std::chrono::milliseconds limit, std::optional<CancelReceiver> cancel);

// Sends a request with the next id and waits for the response of that id, answering the server's
// own requests on the way and dropping everything else. Its result ({} when it has none), or the
// tool_error_message of its "error".
Task<Result<nlohmann::json>> app_server_request(AppServerProcess& process, std::string_view method,
    nlohmann::json params, std::chrono::milliseconds limit);

// An object with an "id", a "method" and neither "result" nor "error". A method of another type
// than a string still makes a request, which gets the not-available answer: a request left
// unanswered would hold the app-server's turn for ever.
bool is_app_server_request(const nlohmann::json& message);

// Answers a server request the program does not serve: empty answers, declined approvals, and the
// not-available reply for everything else. Nothing is sent for a request without an id.
Task<Result<void>> answer_app_server_request(AppServerStdin& input, nlohmann::json request);

// An "item/tool/call" request whose params carry a string "tool", as the executor takes it. Its id
// and arguments are moved out of `message`, which is left as it was when it is no tool call.
std::optional<AgentToolCall> parse_app_server_tool_call(nlohmann::json& message);

// The failure text of an error value: its "message", its "detail" or its "error"."message" when
// that is a string, else the value as compact JSON cut to 1200 characters.
std::string tool_error_message(const nlohmann::json& value);
