/*
 * Exercises the registry of running turns, which maps an account key and a chat id to the sender
 * of a cancel signal and, once attached, to a Codex session that can be interrupted. Registering
 * returns a token, and unregistering or attaching with a token of another turn leaves the current
 * entry as it is. The tests register turns directly, without running one, then cancel through the
 * command and look at the signal's receiver or at the bytes in a pipe standing in for the app
 * server's input. The registry is reached through free functions, so each test removes its entries
 * before it ends.
 */
#include "agent/turns/active_turns.hpp"
#include "agent/turns/app_server_stdin.hpp"
#include "platform/unique_fd.hpp"
#include "store/data_key.hpp"
#include "turns_test_app.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr std::string_view account = "gmail:a@example.com";
constexpr std::string_view other_account = "gmail:b@example.com";

// Registration takes the key derived from the account, while a cancel takes the account id. Tests
// need this key to make an entry that a cancel by id can find.
std::string key_of(TurnsTestApp& app, std::string_view account_id)
{
    auto key = derive_account_key(app.credentials, account_id);
    EXPECT_TRUE(key.has_value());
    return key ? key->text : std::string();
}

std::string describe(const Result<void>& result)
{
    return result ? "null" : result.error().message;
}

std::string cancel(TurnsTestApp& app, std::string_view account_id, std::string_view chat_id)
{
    return describe(
        run_task(app.runtime, cancel_agent_turn(app.handle, std::string(account_id), std::string(chat_id))));
}

// On a failed registration the test is marked as failed but goes on with a default token.
TurnToken register_turn(std::string_view key, std::string_view chat_id, CancelSender sender)
{
    auto token = register_active_turn(key, chat_id, std::move(sender));
    EXPECT_TRUE(token.has_value());
    return token ? *token : TurnToken {};
}

// Whatever the read end holds now, without waiting.
std::string drain(int fd)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // Relies on a non-blocking read end: an empty pipe gives -1 and a pipe without writers
        // gives 0, and both end the loop. On a blocking descriptor this would hang once the bytes
        // ran out.
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Closes neither end itself, so each test has to hand both descriptors on or close them.
struct Pipe {
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    int read_end = -1;
    int write_end = -1;
};

}

TEST(CancelAgentTurn, FindsOnlyTheTurnOfThatAccountsChat)
{
    TurnsTestApp app;
    auto key = key_of(app, account);
    auto [sender, receiver] = make_cancel_signal();
    // The sender is copied, not moved, so the test keeps one alive and the receiver cannot end as
    // closed when the registry drops its own.
    auto token = register_turn(key, "chat_1", sender);

    EXPECT_EQ(cancel(app, other_account, "chat_1"), "No active agent turn is running for this chat.");
    EXPECT_EQ(cancel(app, account, "chat_2"), "No active agent turn is running for this chat.");
    EXPECT_FALSE(receiver.is_cancelled());

    // Cancelling twice is no error: the entry stays until the turn unregisters, and only after
    // that does a cancel report that no turn is running.
    EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    EXPECT_TRUE(receiver.is_cancelled());

    unregister_active_turn(key, "chat_1", token);
    EXPECT_EQ(cancel(app, account, "chat_1"), "No active agent turn is running for this chat.");
}

TEST(ActiveTurns, ALaterTurnOfTheChatClosesTheOlderAndKeepsItsOwnEntry)
{
    TurnsTestApp app;
    auto key = key_of(app, account);
    auto first = make_cancel_signal();
    auto first_token = register_turn(key, "chat_1", std::move(first.sender));
    auto second = make_cancel_signal();
    auto second_token = register_turn(key, "chat_1", std::move(second.sender));
    EXPECT_NE(first_token.value, second_token.value);

    // The first sender was moved into the registry, so replacing the entry destroyed the last one.
    // The wait therefore ends as closed, not as set.
    EXPECT_EQ(run_task(app.runtime, wait_cancel(first.receiver)), CancelWait::Closed);

    // The older turn ends and unregisters: the newer one must stay cancellable.
    unregister_active_turn(key, "chat_1", first_token);
    EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    EXPECT_EQ(run_task(app.runtime, wait_cancel(second.receiver)), CancelWait::Changed);

    unregister_active_turn(key, "chat_1", second_token);
    EXPECT_EQ(cancel(app, account, "chat_1"), "No active agent turn is running for this chat.");
}

TEST(ActiveTurns, TheRegistrationGuardUnregistersOnEveryExitOnce)
{
    TurnsTestApp app;
    auto key = key_of(app, account);
    {
        auto signal = make_cancel_signal();
        // The guard gets the token of the registration it stands for, and leaving the block must
        // remove that entry.
        ActiveTurnRegistration registration(
            key, "chat_1", register_turn(key, "chat_1", std::move(signal.sender)));
        EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    }
    EXPECT_EQ(cancel(app, account, "chat_1"), "No active agent turn is running for this chat.");

    auto older = make_cancel_signal();
    ActiveTurnRegistration registration(key, "chat_1", register_turn(key, "chat_1", std::move(older.sender)));
    auto newer = make_cancel_signal();
    auto newer_token = register_turn(key, "chat_1", std::move(newer.sender));
    // This guard holds the older token, so neither release may touch the newer entry. The
    // destructor runs later still and must be just as harmless.
    registration.release();
    registration.release();
    EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    unregister_active_turn(key, "chat_1", newer_token);
}

TEST(InterruptRequestLine, IsOneCompactLineWithSortedKeys)
{
    // The id and the threadId both come from the thread: "thr_1" gives the id "interrupt-thr_1".
    // The closing newline is part of the request, since it marks the end of the message.
    EXPECT_EQ(interrupt_request_line("thr_1"),
        R"({"id":"interrupt-thr_1","jsonrpc":"2.0","method":"turn/interrupt","params":{"abortReason":"user_cancelled","threadId":"thr_1"}})"
        "\n");
}

TEST(CancelAgentTurn, InterruptsACodexTurnOnlyThroughItsOwnAttachedSession)
{
    TurnsTestApp app;
    auto key = key_of(app, account);
    Pipe pipe;
    UniqueFd read_end(pipe.read_end);
    auto input = std::make_shared<AppServerStdin>(app.runtime, pipe.write_end);
    auto signal = make_cancel_signal();
    auto token = register_turn(key, "chat_1", std::move(signal.sender));

    // Before the session is attached a cancel only sets the signal.
    EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    EXPECT_EQ(drain(pipe.read_end), "");

    // An attach with another turn's token keeps nothing.
    ASSERT_TRUE(
        attach_app_server_session(key, "chat_1", TurnToken { token.value + 1000 }, { "thr_x", input }));
    EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    EXPECT_EQ(drain(pipe.read_end), "");

    // With the matching token the session is kept, so from here on a cancel also writes to the
    // pipe.
    ASSERT_TRUE(attach_app_server_session(key, "chat_1", token, { "thr_1", input }));
    EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    EXPECT_EQ(cancel(app, account, "chat_1"), "null");
    auto line = interrupt_request_line("thr_1");
    // Two cancels give two full requests; repeats are not merged. The drain does not wait, so a
    // cancel must have finished its write before it returns.
    EXPECT_EQ(drain(pipe.read_end), line + line);
    unregister_active_turn(key, "chat_1", token);
}

TEST(CancelAgentTurn, ReportsAFailedInterruptWriteAfterSettingTheSignal)
{
    // gtest_main leaves SIGPIPE at its default, which would end the test binary on this write.
    std::signal(SIGPIPE, SIG_IGN);
    TurnsTestApp app;
    auto key = key_of(app, account);
    Pipe pipe;
    ::close(pipe.read_end);
    // With the read end closed, a write to the pipe fails with EPIPE, which is where "Broken pipe"
    // in the expected text comes from.
    auto input = std::make_shared<AppServerStdin>(app.runtime, pipe.write_end);
    auto signal = make_cancel_signal();
    auto token = register_turn(key, "chat_1", std::move(signal.sender));
    ASSERT_TRUE(attach_app_server_session(key, "chat_1", token, { "thr_1", input }));

    EXPECT_EQ(cancel(app, account, "chat_1"), "Codex app-server write failed: Broken pipe");
    // The turn is told to stop even though the interrupt could not be delivered, so a dead app
    // server cannot keep it from seeing the cancel.
    EXPECT_TRUE(signal.receiver.is_cancelled());
    unregister_active_turn(key, "chat_1", token);
}
