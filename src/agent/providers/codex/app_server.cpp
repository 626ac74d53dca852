/*
 * Runs a Codex child process and speaks JSON-RPC with it, one JSON value per line. Starting it
 * spawns two readers on the run time: one parses standard output into a queue that ends with a
 * marker, the other gathers error output for failure texts. Requests and answers go out through
 * the shared input, while waiting takes the next queue entry or gives up on a limit or a cancel
 * signal. The readers share the queue and the error text with the process object, so they can
 * outlast it. A process is started first, then asked and waited on, and ended last.
 */
#include "agent/providers/codex/app_server.hpp"

#include "agent/providers/agent_runtime_dir.hpp"
#include "agent/turns/app_server_stdin.hpp"
#include "base/json_limits.hpp"
#include "base/line_splitter.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "platform/app_handle.hpp"
#include "platform/environment.hpp"
#include "platform/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cstdlib>
#include <functional>
#include <variant>

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view not_available_text = "This request type is not available in Tallowmere.";
constexpr std::size_t read_buffer_size = 8192;
// How long an exit waits for the error reader, whose end the output's end can overtake.
constexpr auto stderr_settle = std::chrono::milliseconds(200);
constexpr auto stderr_poll = std::chrono::milliseconds(10);

// Invalid UTF-8 inside a string is replaced; the library's default handler would throw. Line feeds
// within strings come out escaped, so the result stays on one line.
std::string dump_compact(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A variable's value when it is valid UTF-8 and not blank, trimmed.
std::optional<std::string> variable(const EnvironmentLookup& environment, const char* name)
{
    auto value = environment(name);
    if (!is_valid_utf8(value))
        return std::nullopt;
    auto trimmed = trim_white_space(value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

bool on_search_path(const std::string& name, const EnvironmentLookup& environment)
{
    auto search_path = environment("PATH");
    for (auto directory : search_path_folders(search_path)) {
        std::error_code error;
        // An empty entry is skipped because joining it with the name gives the bare name, which
        // would be looked up in the current directory.
        if (!directory.empty() && fs::exists(fs::path(directory) / name, error))
            return true;
    }
    return false;
}

// Only existence is checked, not whether the file can be run. A candidate with a slash is taken as
// a path, and a relative one counts from the current directory.
bool is_present(const std::string& candidate, const EnvironmentLookup& environment)
{
    if (candidate.find('/') == std::string::npos)
        return on_search_path(candidate, environment);
    std::error_code error;
    return fs::exists(candidate, error);
}

// The order is the priority, since the caller takes the first one present.
std::vector<std::string> codex_candidates(const EnvironmentLookup& environment)
{
    std::vector<std::string> candidates;
    for (const char* name : { "TALLOWMERE_CODEX_PATH", "CODEX_PATH" })
        if (auto value = variable(environment, name))
            candidates.push_back(std::move(*value));
    candidates.push_back("/Applications/Codex.app/Contents/Resources/codex");
    candidates.push_back("/Applications/Codex.app/Contents/MacOS/codex");
    auto home = environment("HOME");
    // With an empty home the paths below would start at the root, for example "/.local/bin/codex".
    if (!home.empty() && is_valid_utf8(home)) {
        candidates.push_back(home + "/Applications/Codex.app/Contents/Resources/codex");
        candidates.push_back(home + "/Applications/Codex.app/Contents/MacOS/codex");
        candidates.push_back(home + "/.local/bin/codex");
    }
#ifdef TALLOWMERE_TEST_HOOKS
    // Only in test-hook builds: a shipped binary must not run whatever sits at a path of the build
    // machine.
    candidates.push_back(std::string(TALLOWMERE_PROJECT_ROOT) + "/node_modules/.bin/codex");
#endif
    return candidates;
}

// An unset variable becomes an empty string, which the lookups here treat as absent.
std::string process_variable(const char* name)
{
    return environment_value(name).value_or("");
}

// One line of output as the queue's entry: its value, or refused past the JSON limits; none for a
// blank line or anything but one whole value (invalid UTF-8 included).
std::optional<AppServerLine> parse_line(std::string_view line)
{
    auto trimmed = trim_white_space(line);
    if (trimmed.empty())
        return std::nullopt;
    auto value = parse_json_within_limits(trimmed);
    // The two failures are told apart by the error text. A line past the limits must reach the
    // waiter as an error, while text that is not JSON, such as a stray log line, is dropped.
    if (!value && value.error().message == json_limits_text)
        return AppServerLine { AppServerLine::Kind::Refused, json(), 0 };
    if (!value)
        return std::nullopt;
    return AppServerLine { AppServerLine::Kind::Value, std::move(*value), line.size() };
}

std::string refused_line_text()
{
    return "Refused a Codex app-server message: " + std::string(json_limits_text);
}

// The limit applies to the whole text, not to each line: with 1190 characters kept, a line of 20
// makes 1211 with its line feed, so the text is cut and later lines are ignored. Invalid bytes are
// repaired before counting.
void append_stderr_line(StderrText& text, std::string_view line)
{
    std::lock_guard lock(text.mutex);
    if (text.cut)
        return;
    if (!text.text.empty())
        text.text += '\n';
    text.text += utf8_sanitize(line);
    if (count_scalars(text.text) > app_server_stderr_limit) {
        text.text = truncate_with_ellipsis(text.text, app_server_stderr_limit);
        text.cut = true;
    }
}

bool stderr_ended(StderrText& text)
{
    std::lock_guard lock(text.mutex);
    return text.ended;
}

struct TimedOut { };

// The queue is taken by value so that this coroutine keeps it alive for as long as it waits.
Task<AppServerLine> receive(std::shared_ptr<AppServerQueue> queue)
{
    co_return co_await queue->pop();
}

Task<TimedOut> time_out(std::chrono::milliseconds limit)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // When another side of the race wins, this wait is cancelled. The tuple form turns that into
    // an ordinary return instead of an exception.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return TimedOut {};
}

json not_available_answer()
{
    return { { "contentItems", json::array({ { { "text", not_available_text }, { "type", "inputText" } } }) },
        { "success", false } };
}

// Each known method gets the result shape it expects, with nothing granted: no answers, no
// permissions, or a decline. A null or non-string method falls back to the general reply.
json unserved_request_answer(const json* method)
{
    if (!method || !method->is_string())
        return not_available_answer();
    const auto& name = method->get_ref<const std::string&>();
    if (name == "item/tool/requestUserInput")
        return { { "answers", json::object() } };
    if (name == "item/permissions/requestApproval")
        return { { "permissions", json::object() } };
    if (name == "item/commandExecution/requestApproval" || name == "item/fileChange/requestApproval")
        return { { "decision", "decline" } };
    return not_available_answer();
}

// The pointer refers into the value itself, so it holds only until that member is moved out or the
// object changes. Null covers a non-object, a missing key and a member of another type.
const json* string_member(const json& value, const char* key)
{
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? &*found : nullptr;
}

}

AppServerProcess::AppServerProcess(ChildProcess child_process, fs::path folder,
    std::shared_ptr<AppServerStdin> child_input, std::shared_ptr<AppServerQueue> queue,
    std::shared_ptr<StderrText> errors, CancelReceiver gone)
    : child(std::move(child_process))
    , working_directory(std::move(folder))
    , input(std::move(child_input))
    , messages(std::move(queue))
    , stderr_text(std::move(errors))
    , output_gone(std::move(gone))
{ }

// After a move the source's queue pointer is null, so destroying it leaves the queue open for the
// new owner.
AppServerProcess::~AppServerProcess()
{
    // A reader waiting to hand over a value would otherwise wait for ever.
    if (messages)
        messages->close();
}

std::string resolve_codex_executable(const EnvironmentLookup& environment)
{
    for (auto& candidate : codex_candidates(environment))
        if (is_present(candidate, environment))
            return std::move(candidate);
    // With no candidate present the bare name is returned, which leaves success or failure to the
    // spawn.
    return "codex";
}

Result<AppServerProcess> start_app_server(const AppHandle& app)
{
    auto executable = resolve_codex_executable(process_variable);
    auto folder = agent_runtime_dir(app.paths);
    if (!folder)
        return folder.error();

    ChildSpec spec;
    spec.program = executable;
    // The child starts in the runtime folder, where a relative path would name something else.
    if (executable.find('/') != std::string::npos) {
        // If the absolute path can't be worked out, the program keeps the path as it was found.
        std::error_code error;
        auto absolute = fs::absolute(executable, error);
        if (!error)
            spec.program = absolute.string();
    }
    spec.arguments = { "app-server" };
    spec.working_directory = *folder;
    spec.die_with_parent = DieWithParent::Yes;
    spec.process_group = ProcessGroup::Own;
    auto child = ChildProcess::spawn(spec);
    if (!child) {
        // The spawner names the program; this text names the resolved candidate instead.
        std::string prefix = "Could not start " + spec.program + ": ";
        const auto& message = child.error().message;
        // The spawner's opening words are cut off by length. For "/opt/codex" the prefix is 28
        // characters, so what follows "Could not start /opt/codex: " remains. The minimum keeps
        // substr from throwing when the message is shorter, which leaves an empty reason.
        auto why = message.substr(std::min(prefix.size(), message.size()));
        return Error { "Could not start Codex app-server from `" + executable + "`: " + why };
    }
    if (!child->stdin_pipe().is_open())
        return Error { std::string(app_server_stdin_missing_text) };
    if (!child->stdout_pipe().is_open())
        return Error { std::string(app_server_stdout_missing_text) };
    if (!child->stderr_pipe().is_open())
        return Error { std::string(app_server_stderr_missing_text) };

    auto& io = app.runtime.io();
    auto input = std::make_shared<AppServerStdin>(app.runtime, child->stdin_pipe().release());
    // A stream descriptor owns and closes the handle it is given, so the pipe has to release it
    // first.
    auto output = std::make_shared<asio::posix::stream_descriptor>(io, child->stdout_pipe().release());
    auto errors = std::make_shared<asio::posix::stream_descriptor>(io, child->stderr_pipe().release());
    auto queue = std::make_shared<AppServerQueue>(io.get_executor());
    auto text = std::make_shared<StderrText>();
    auto gone = make_cancel_signal();
    // Both readers must run: a child whose output or error pipe fills up blocks on its next write.
    // The queue and text are copied here because the returned process needs them too.
    app.runtime.spawn(read_child_json_lines(std::move(output), queue, std::move(gone.sender)));
    app.runtime.spawn(collect_child_stderr(std::move(errors), text));
    return AppServerProcess(std::move(*child), std::move(*folder), std::move(input), std::move(queue),
        std::move(text), std::move(gone.receiver));
}

// The process is held by reference across both waits, so the caller has to keep it in place until
// this task is done.
Task<void> end_app_server(const AppHandle& app, AppServerProcess& process)
{
    // The kill comes first: a write still waiting on a full pipe then fails instead of holding the
    // input's lock.
    co_await app.runtime.on_blocking_pool([&] { process.child.kill_group_and_reap(); });
    if (process.input)
        co_await process.input->close();
}

Task<void> read_child_json_lines(std::shared_ptr<asio::posix::stream_descriptor> output,
    std::shared_ptr<AppServerQueue> queue, CancelSender ended)
{
    std::array<char, read_buffer_size> buffer;
    // A line past the most a JSON text may hold is refused, and the lines after it still come.
    LineSplitter lines(max_json_text_bytes, LineOverflow::SkipLine);
    // The splitter's callbacks are plain functions and can't wait for the queue, so entries gather
    // here and are pushed after each read.
    std::vector<AppServerLine> parsed;
    auto keep = [&parsed](std::string line) {
        if (auto entry = parse_line(line))
            parsed.push_back(std::move(*entry));
    };
    // An oversized line takes its place in the order as a refused entry, so a waiter gets an error
    // instead of waiting for an answer that was thrown away.
    auto refuse = [&parsed] { parsed.push_back({ AppServerLine::Kind::Refused, json(), 0 }); };
    for (bool open = true; open;) {
        auto [error, got]
            = co_await output->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        // A read may end in the middle of a line. The splitter keeps the unfinished part until a
        // later read completes it.
        if (got > 0)
            lines.add(std::string_view(buffer.data(), got), keep, refuse);
        if (error) {
            lines.finish(keep);
            // This comes before the pushes because a push can wait on the queue, and whoever
            // watches the signal should learn of the end without that delay.
            ended.cancel();
            open = false;
        }
        // A failed push means the queue was closed, so nobody will take the remaining entries and
        // reading stops.
        for (auto& entry : parsed)
            if (!co_await queue->push(std::move(entry)))
                co_return;
        parsed.clear();
    }
    co_await queue->push(AppServerLine {});
}

// Reading goes on after the text has been cut, since the child would otherwise block on a full
// error pipe. Oversized lines are dropped without a trace.
Task<void> collect_child_stderr(
    std::shared_ptr<asio::posix::stream_descriptor> errors, std::shared_ptr<StderrText> text)
{
    std::array<char, read_buffer_size> buffer;
    LineSplitter lines(max_json_text_bytes, LineOverflow::SkipLine);
    auto keep = [&text](std::string line) { append_stderr_line(*text, line); };
    auto drop = [] {};
    for (;;) {
        auto [error, got]
            = co_await errors->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (got > 0)
            lines.add(std::string_view(buffer.data(), got), keep, drop);
        if (error)
            break;
    }
    // The last line is added before the lock is taken, because adding it locks the same mutex and
    // would deadlock. Setting the end flag afterwards means that whoever sees it also sees the
    // complete text.
    lines.finish(keep);
    std::lock_guard lock(text->mutex);
    text->ended = true;
}

// Polls every 10 ms, at most 20 times. A reader that ends after 25 ms is noticed at about 30 ms,
// and one held open by another process using the same pipe delays the error by no more than about
// 200 ms.
Task<Error> app_server_exited_error(AppServerProcess& process)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (auto waited = std::chrono::milliseconds(0);
         waited < stderr_settle && !stderr_ended(*process.stderr_text); waited += stderr_poll) {
        timer.expires_after(stderr_poll);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_return Error { "Codex app-server exited." + append_stderr_to_error(*process.stderr_text) };
}

std::string append_stderr_to_error(StderrText& text)
{
    // The trimmed view points into the shared text, so the lock is held until the result has been
    // built.
    std::lock_guard lock(text.mutex);
    auto trimmed = trim_white_space(text.text);
    if (trimmed.empty())
        return {};
    return " stderr: " + truncate_with_ellipsis(trimmed, app_server_stderr_limit);
}

Task<Result<void>> write_app_server_line(AppServerStdin& input, const json& value)
{
    // The value and its line feed go out in one write, so another message can't land between them.
    // The line lives in this coroutine's frame, which is why the write is awaited here.
    auto line = dump_compact(value) + "\n";
    co_return co_await input.write_message(line);
}

Task<Result<void>> send_app_server_message(AppServerStdin& input, json id, json result)
{
    // The id goes back exactly as it came, number or string, because the other side matches
    // responses by it.
    json response { { "id", std::move(id) }, { "jsonrpc", "2.0" }, { "result", std::move(result) } };
    co_return co_await write_app_server_line(input, response);
}

Task<Result<json>> wait_app_server_message(
    AppServerProcess& process, std::chrono::milliseconds limit, std::optional<CancelReceiver> cancel)
{
    using namespace asio::experimental::awaitable_operators;
    // Nothing follows the end marker in the queue, so another wait would only run into its limit.
    if (process.output_ended)
        co_return co_await app_server_exited_error(process);

    std::variant<AppServerLine, TimedOut, CancelWait> winner;
    if (cancel) {
        // The first side to finish wins and the operator cancels the others. The alternatives
        // stand in the same order as in the winner's type, so the result can be assigned whole.
        auto raced
            = co_await (receive(process.messages) || time_out(limit) || wait_cancel(std::move(*cancel)));
        winner = std::move(raced);
    } else {
        auto raced = co_await (receive(process.messages) || time_out(limit));
        // A two-way race yields a variant of another type, so its result is carried over by hand.
        if (raced.index() == 0)
            winner = std::move(std::get<0>(raced));
        else
            winner = TimedOut {};
    }

    if (auto* how = std::get_if<CancelWait>(&winner))
        co_return cancel_error(*how);
    if (std::holds_alternative<TimedOut>(winner))
        co_return Error { "Timed out waiting for Codex app-server."
            + append_stderr_to_error(*process.stderr_text) };
    auto& line = std::get<AppServerLine>(winner);
    switch (line.kind) {
    case AppServerLine::Kind::Value:
        co_return std::move(line.value);
    // A refused line fails this wait only. The output has not ended, so a later call can still
    // take the values behind it.
    case AppServerLine::Kind::Refused:
        co_return Error { refused_line_text() };
    case AppServerLine::Kind::Ended:
        break;
    }
    // Set before the settling wait, so any later call takes the short way at the top.
    process.output_ended = true;
    co_return co_await app_server_exited_error(process);
}

bool is_app_server_request(const json& message)
{
    return message.is_object() && message.contains("id") && message.contains("method")
        && !message.contains("result") && !message.contains("error");
}

Task<Result<json>> app_server_request(
    AppServerProcess& process, std::string_view method, json params, std::chrono::milliseconds limit)
{
    // Counting up first makes the first id 1, and no id repeats within one process.
    auto id = ++process.request_counter;
    json request { { "id", id }, { "jsonrpc", "2.0" }, { "method", method },
        { "params", std::move(params) } };
    auto written = co_await write_app_server_line(*process.input, request);
    if (!written)
        co_return written.error();
    for (;;) {
        // The limit restarts with each message: with 30 seconds, a notification after 20 leaves
        // another 30 for the response. No cancel signal is passed, so only a message, the limit or
        // the output's end finishes this wait.
        auto message = co_await wait_app_server_message(process, limit, std::nullopt);
        if (!message)
            co_return message.error();
        json& value = *message;
        // The id must be an unsigned number equal to the one sent; the string "1" does not match
        // 1. Testing for an object first keeps plain values and arrays out of the member lookups.
        auto answer_id = value.is_object() ? value.find("id") : value.end();
        if (value.is_object() && answer_id != value.end() && answer_id->is_number_unsigned()
            && answer_id->get<std::uint64_t>() == id) {
            // An error takes precedence over a result, and a response with neither counts as an
            // empty object.
            if (auto failure = value.find("error"); failure != value.end())
                co_return Error { tool_error_message(*failure) };
            auto result = value.find("result");
            co_return result != value.end() ? std::move(*result) : json::object();
        }
        // The app-server may need its own request answered before it can respond to ours, so it is
        // served here and the loop goes on. Notifications and responses to other ids fall through
        // and are dropped.
        if (is_app_server_request(value)) {
            auto answered = co_await answer_app_server_request(*process.input, std::move(value));
            if (!answered)
                co_return answered.error();
        }
    }
}

Task<Result<void>> answer_app_server_request(AppServerStdin& input, json request)
{
    if (!request.is_object() || !request.contains("id"))
        co_return Result<void> {};
    auto method = request.find("method");
    // The answer is built before the id is moved out, while the method still points into the
    // untouched request.
    auto result = unserved_request_answer(method != request.end() ? &*method : nullptr);
    co_return co_await send_app_server_message(input, std::move(request.at("id")), std::move(result));
}

// All checks come before the first move, so a message that is turned down can still be handled as
// another kind of request.
std::optional<AgentToolCall> parse_app_server_tool_call(json& message)
{
    auto* method = string_member(message, "method");
    if (!method || *method != "item/tool/call" || !message.contains("id") || !message.contains("params"))
        return std::nullopt;
    auto& params = message.at("params");
    auto* tool = string_member(params, "tool");
    if (!tool)
        return std::nullopt;
    AgentToolCall call;
    call.tool = tool->get<std::string>();
    if (auto* call_id = string_member(params, "callId"))
        call.call_id = call_id->get<std::string>();
    // From here on the id lives in the call, and a reply has to take it from there, since the
    // message's own member has been emptied.
    call.provider_request_id = std::move(message.at("id"));
    auto arguments = params.find("arguments");
    call.arguments = arguments != params.end() ? std::move(*arguments) : json::object();
    return call;
}

// Tries the most direct text first. {"error":{"message":"busy"}} gives "busy", while
// {"error":"busy"} has no nested object and comes back as the whole compact JSON.
std::string tool_error_message(const json& value)
{
    if (auto* message = string_member(value, "message"))
        return message->get<std::string>();
    if (auto* detail = string_member(value, "detail"))
        return detail->get<std::string>();
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end())
            if (auto* message = string_member(*error, "message"))
                return message->get<std::string>();
    }
    return truncate_with_ellipsis(dump_compact(value), app_server_stderr_limit);
}
