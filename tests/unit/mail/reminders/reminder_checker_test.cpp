/*
 * Runs the reminder checker against a fake Gmail server and a real reminders file. Some tests run
 * one pass directly; others start the background loop with short intervals to check starting,
 * stopping, timeouts and two checkers on one folder. A due reminder is meant to produce one modify
 * request, one log line and one event and then leave the file, while a failed one stays. The tests
 * read these results through the fixture's helpers, and they use the fake's hold and release to
 * freeze a request while something else happens.
 */
#include "mail/reminders/reminder_checker.hpp"
#include "mail/reminders/reminders.hpp"
#include "tests/fakes/fake_gmail_modify.hpp"
#include "tests/unit/mail/mail_test_app.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct CheckerTest : ::testing::Test {
    MailTestApp t;
    // Serves HTTPS with the test server certificate, which the app can verify through the CA file
    // that MailTestApp sets.
    FakeGmailModify gmail { test_server_certificate(), test_server_key() };
    LogCapture capture;
    // LogCapture contains a mutex and can't be copied, so the lambda reaches the fixture's own
    // instance through this.
    ReminderLog log = [this](std::string_view line) { capture(line); };

    CheckerTest()
    {
        t.settings.gmail_api_origin = gmail.origin();
        // Only this account has tokens; a reminder for another account fails before a request is
        // sent.
        t.sign_in("gmail:a@x.test");
    }
    // A checker loop still running holds the log, the fake and the capture below: the run time
    // stops (and its threads are joined) before they go.
    ~CheckerTest() override { t.runtime.stop(); }

    // Tests compare stored wake times with a later now() to the exact millisecond, so they rely on
    // this clock standing still during a test.
    std::uint64_t now() const { return t.clock.now_millis(); }

    // Saves one reminder after another, so new threads stand in the file in the order given. A
    // failed assertion returns from this helper only, not from the calling test.
    void store(const std::vector<Reminder>& reminders)
    {
        for (const auto& r : reminders)
            ASSERT_TRUE(set_reminder(t.paths, r, now()).has_value());
    }

    void run_pass(std::chrono::milliseconds timeout = 5s)
    {
        t.run(run_reminder_pass(t.handle, log, timeout));
    }

    std::vector<std::string> called_threads() const
    {
        std::vector<std::string> ids;
        for (const auto& call : gmail.calls())
            ids.push_back(call.thread_id);
        return ids;
    }

    // Gives "thread@offset", the offset being milliseconds from now plus 1000: a reminder due in 1
    // ms reads 1001. The added 1000 keeps one that is up to a second overdue from going below
    // zero.
    std::vector<std::string> stored_threads() const
    {
        std::vector<std::string> ids;
        for (const auto& r : list_reminders(t.paths))
            ids.push_back(r.thread_id + "@" + std::to_string(r.wake_at_ms - t.clock.now_millis() + 1000));
        return ids;
    }

    // Reads the raw bytes so that tests can check a file stayed unchanged. A missing file gives an
    // empty string.
    std::string file_text() const
    {
        std::ifstream in(t.reminders_file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(CheckerTest, APassOnACutFileFiresWhatStillReadsAndTellsThePageHowManyWereLost)
{
    store({ { "gmail:a@x.test", "due", now() - 1, "due" }, { "gmail:a@x.test", "later", now() + 9000, "l" },
        { "gmail:a@x.test", "lost", now() - 1, "lost" } });
    auto whole = file_text();
    // Losing the last 20 bytes damages the third record and leaves the first two whole. The
    // temporary stream closes at the end of the statement, so the pass sees the complete write.
    std::ofstream(t.reminders_file(), std::ios::binary) << whole.substr(0, whole.size() - 20);
    run_pass();
    EXPECT_EQ(called_threads(), (Strings { "due" }));
    EXPECT_EQ(stored_threads(), (Strings { "later@10000" }));
    auto events = t.events.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (RecordedEvent { "reminders-unreadable", R"({"count":1})" }));
    EXPECT_EQ(events[1].name, "reminder-fired");
    // The second pass must add no event: the damage has been reported, "due" is gone and "later"
    // is still waiting.
    run_pass();
    EXPECT_EQ(t.events.events().size(), 2u) << "each damaged file is told of once";
}

TEST_F(CheckerTest, APassFiresExactlyTheDueRemindersInFileOrderAndKeepsTheRest)
{
    // Offsets from now; a reminder due exactly now fires, one due a millisecond later waits.
    store({ { "gmail:a@x.test", "later", now() + 1, "not yet" },
        { "gmail:a@x.test", "past", now() - 5000, "old" },
        { "gmail:a@x.test", "exact", now(), "exactly now" } });
    run_pass();
    // "later" is stored first but skipped; the other two are called in file order, not in order of
    // wake time.
    EXPECT_EQ(called_threads(), (Strings { "past", "exact" }));
    EXPECT_EQ(stored_threads(), (Strings { "later@1001" }));
    auto events = t.events.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0],
        (RecordedEvent { "reminder-fired", R"({"accountId":"gmail:a@x.test","threadId":"past"})" }));
    EXPECT_EQ(events[1].payload, R"({"accountId":"gmail:a@x.test","threadId":"exact"})");
    EXPECT_EQ(capture.lines(),
        (Strings {
            "[reminder] fired for thread past (old)", "[reminder] fired for thread exact (exactly now)" }));
}

TEST_F(CheckerTest, TheModifyCallAddsInboxWithTheAccountsToken)
{
    store({ { "gmail:a@x.test", "t1", now(), "s" } });
    run_pass();
    auto calls = gmail.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "/gmail/v1/users/me/threads/t1/modify");
    EXPECT_EQ(calls[0].authorization, "Bearer token-1");
    EXPECT_EQ(calls[0].content_type, "application/json");
    // Adding the INBOX label is what brings the thread back to the inbox.
    EXPECT_EQ(calls[0].body, R"({"addLabelIds":["INBOX"]})");
}

TEST_F(CheckerTest, FailuresAreLoggedAndTheReminderStaysForTheNextPass)
{
    // arrange takes the fixture as an argument so that each case can prepare the fake's answer
    // just before its own run.
    struct Case {
        const char* name;
        std::function<void(CheckerTest&)> arrange;
        Reminder reminder;
        std::string log_line;
    };
    // A wake time of 0 is due at any clock value. The line break in the 404 body turns into a
    // blank, next to the one already there, so a failure stays on one log line.
    const Case cases[] = {
        { "no tokens", [](CheckerTest&) {}, { "gmail:nobody@x.test", "t1", 0, "s" },
            "[reminder] token refresh failed for gmail:nobody@x.test: Not authenticated" },
        { "thread deleted", [](CheckerTest& f) { f.gmail.answer("t2", 404, "{\"error\":\n \"gone\"}"); },
            { "gmail:a@x.test", "t2", 0, "s" }, "[reminder] failed for thread t2: {\"error\":  \"gone\"}" },
        { "server error", [](CheckerTest& f) { f.gmail.answer("t3", 500, "oops"); },
            { "gmail:a@x.test", "t3", 0, "s" }, "[reminder] failed for thread t3: oops" },
    };
    for (const auto& c : cases) {
        c.arrange(*this);
        store({ c.reminder });
        auto before = file_text();
        run_pass();
        run_pass(); // the reminder is tried again on every pass
        EXPECT_EQ(capture.lines(), (Strings { c.log_line, c.log_line })) << c.name;
        // Identical text after two failed passes shows that the reminder was neither dropped nor
        // changed.
        EXPECT_EQ(file_text(), before) << c.name;
        EXPECT_TRUE(t.events.events().empty()) << c.name;
        // The reminder and the captured lines must go before the next case, or its passes would
        // retry this one and log it too.
        ASSERT_TRUE(remove_reminder(t.paths, c.reminder.thread_id, now()).has_value());
        capture.clear();
    }
}

TEST_F(CheckerTest, APassThatFiresNothingDoesNotRewriteTheFile)
{
    store({ { "gmail:a@x.test", "t1", now() + 60'000, "s" } });
    struct stat before { };
    ASSERT_EQ(stat(t.reminders_file().c_str(), &before), 0);
    // Gives a rewrite time to get a different modification time, which some file systems record
    // coarsely.
    std::this_thread::sleep_for(20ms);
    run_pass();
    struct stat after { };
    ASSERT_EQ(stat(t.reminders_file().c_str(), &after), 0);
    // A new inode would reveal a file replaced by renaming, and a new modification time one
    // written in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(gmail.calls().empty());
}

TEST_F(CheckerTest, APassOverAMissingOrUnreadableFileFiresAndWritesNothing)
{
    // With no file there is nothing to do, and the pass must not create an empty one.
    run_pass();
    EXPECT_FALSE(std::filesystem::exists(t.reminders_file()));
    std::filesystem::create_directories(t.paths.data_dir);
    std::ofstream(t.reminders_file()) << "not json";
    run_pass();
    // The unreadable content is kept as it was, so a pass doesn't destroy what might still be
    // recovered by hand.
    EXPECT_EQ(file_text(), "not json");
    EXPECT_TRUE(gmail.calls().empty());
}

TEST_F(CheckerTest, OneFiredOfThreeLeavesTheOtherTwoInTheirOrder)
{
    store({ { "gmail:a@x.test", "keep1", now() + 10, "a" }, { "gmail:a@x.test", "fire", now(), "b" },
        { "gmail:a@x.test", "keep2", now() + 5, "c" } });
    run_pass();
    // The offsets 1010 and 1005 show that saving keeps file order and doesn't sort by wake time.
    EXPECT_EQ(stored_threads(), (Strings { "keep1@1010", "keep2@1005" }));
}

TEST_F(CheckerTest, TwoDueRemindersAreHandledOneAfterTheOther)
{
    store({ { "gmail:a@x.test", "first", now(), "a" }, { "gmail:a@x.test", "second", now(), "b" } });
    gmail.hold("first");
    // run_pass occupies the test's thread until both reminders are handled, so the held answer has
    // to be released from another one.
    std::thread releaser([&] {
        ASSERT_TRUE(gmail.wait_until_held("first", 5s));
        // Leaves time for a second request to arrive if the pass sent them in parallel.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(called_threads(), (Strings { "first" }))
            << "the second started before the first was answered";
        gmail.release();
    });
    run_pass();
    releaser.join();
    EXPECT_EQ(called_threads(), (Strings { "first", "second" }));
}

TEST_F(CheckerTest, StoredBadThreadIdsAreSkippedWithALogLine)
{
    std::filesystem::create_directories(t.paths.data_dir);
    // The file is written directly, with ids placed as they are. The id goes into the request
    // path, where "../messages/X/trash?" would turn a threads call into one on another resource,
    // so it is skipped and the next reminder still fires. The \n in the raw string is a JSON
    // escape that becomes a real line break in the subject and a blank in the log.
    std::ofstream(t.reminders_file())
        << R"([{"account_id":"gmail:a@x.test","thread_id":"../messages/X/trash?","wake_at_ms":0,"subject":"s"},)"
        << R"({"account_id":"gmail:a@x.test","thread_id":"ok1","wake_at_ms":0,"subject":"line\nbreak"}])";
    run_pass();
    EXPECT_EQ(called_threads(), (Strings { "ok1" }));
    EXPECT_EQ(capture.lines(),
        (Strings { "[reminder] skipped thread with an invalid id: ../messages/X/trash?",
            "[reminder] fired for thread ok1 (line break)" }));
}

TEST_F(CheckerTest, reminder_race)
{
    // The pass fires A while Gmail holds its answer; meanwhile the user snoozes B and snoozes A
    // again. Both changes must survive the pass's save.
    store({ { "gmail:a@x.test", "A", now() - 1000, "old A" } });
    // Holding the answer stops the pass between reading the file and saving its result, the moment
    // at which the other thread changes the file.
    gmail.hold("A");
    std::thread user([&] {
        ASSERT_TRUE(gmail.wait_until_held("A", 5s));
        ASSERT_TRUE(set_reminder(t.paths, { "gmail:a@x.test", "B", now() + 60'000, "B" }, now()).has_value());
        ASSERT_TRUE(
            set_reminder(t.paths, { "gmail:a@x.test", "A", now() + 120'000, "new A" }, now()).has_value());
        gmail.release();
    });
    run_pass();
    user.join();
    std::printf("reminders.json after the pass:\n%s\n", file_text().c_str());
    auto kept = list_reminders(t.paths);
    // The pass may remove only the reminder it fired. Going by the thread id alone would also
    // delete the new A, and writing back its earlier list would lose B.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].thread_id, "B");
    // Setting A again moved it behind B.
    EXPECT_EQ(kept[1].thread_id, "A");
    EXPECT_EQ(kept[1].subject, "new A");
    EXPECT_EQ(kept[1].wake_at_ms, now() + 120'000);
    // Only the old A fired; the new one isn't due for 120 seconds.
    EXPECT_EQ(t.events.events().size(), 1u);
}

TEST_F(CheckerTest, OnlyTheFirstStartRunsALoop)
{
    store({ { "gmail:a@x.test", "t1", now(), "a" }, { "gmail:a@x.test", "t2", now(), "b" } });
    ReminderChecker checker;
    // The hour between passes is far longer than the test, so calls beyond the first two could
    // only come from an extra loop. The first pass must start at once rather than after an hour.
    ReminderCheckerTimings timings { 1h, 5s };
    EXPECT_TRUE(checker.start(t.handle, log, timings));
    EXPECT_FALSE(checker.start(t.handle, log, timings));
    EXPECT_FALSE(checker.start(t.handle, log, timings));
    ASSERT_TRUE(gmail.wait_for_calls(2, 5s));
    // Gives an extra loop time to show itself, since its calls would come after the two awaited
    // ones.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(called_threads(), (Strings { "t1", "t2" }));
}

TEST_F(CheckerTest, AStoppedCheckerRunsNoFurtherPass)
{
    store({ { "gmail:a@x.test", "t1", now(), "a" } });
    // An unanswered reminder stays in the file and due, so any further pass would call Gmail
    // again.
    gmail.hold("t1");
    ReminderChecker checker;
    ASSERT_TRUE(checker.start(t.handle, log, ReminderCheckerTimings { 50ms, 200ms }));
    ASSERT_TRUE(gmail.wait_for_calls(1, 5s));
    checker.stop();
    // Longer than the 200 ms request timeout plus several 50 ms intervals, so a loop that was
    // still running would have made another call.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(gmail.calls().size(), 1u) << "a pass ran after stop()";
    gmail.release();
}

TEST_F(CheckerTest, AStalledRequestTimesOutAndTheNextPassStillRuns)
{
    store({ { "gmail:a@x.test", "stall", now(), "a" } });
    gmail.hold("stall");
    ReminderChecker checker;
    // The first request gives up after 300 ms, the reminder stays, and the next pass follows about
    // 100 ms later with a second call for the same thread.
    ASSERT_TRUE(checker.start(t.handle, log, ReminderCheckerTimings { 100ms, 300ms }));
    ASSERT_TRUE(gmail.wait_for_calls(2, 5s)) << "no second pass after the stall";
    gmail.release();
    auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests for a prefix; the rest of the line is the error text, which
    // isn't fixed here.
    EXPECT_EQ(lines[0].rfind("[reminder] request failed for thread stall: ", 0), 0u) << lines[0];
}

// A second copy of the program on the same data folder runs a checker of its own; the two must not
// both fire a reminder. Two checkers in one process stand in for the two copies: the lease is a
// file lock, which excludes another open of the file just as it excludes another process.
TEST_F(CheckerTest, ASecondCheckerOnTheSameDataFolderFiresNothingUntilTheFirstEnds)
{
    store({ { "gmail:a@x.test", "t1", now(), "a" } });
    gmail.hold("t1");
    ReminderChecker first;
    ReminderChecker second;
    ASSERT_TRUE(first.start(t.handle, log, ReminderCheckerTimings { 100ms, 5s }));
    // The second checker starts only when the first is in the middle of its request, so it is
    // certain which one holds the lease.
    ASSERT_TRUE(gmail.wait_until_held("t1", 5s));
    // The limit of one start applies to each checker object, so this start succeeds although the
    // checker can't fire yet.
    ASSERT_TRUE(second.start(t.handle, log, ReminderCheckerTimings { 50ms, 5s }));
    // About eight intervals of the second checker pass while t1 is still due, so it has every
    // chance to fire it twice.
    std::this_thread::sleep_for(400ms);
    gmail.release();
    // Covers passes of both checkers after the answer, when t1 should already be gone from the
    // file.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(called_threads(), (Strings { "t1" }));
    EXPECT_EQ(t.events.events().size(), 1u);

    // When the first copy ends, the second takes over at its next pass.
    first.stop();
    // Stored after the first checker was stopped, so that a call for t2 can only come from the
    // second.
    store({ { "gmail:a@x.test", "t2", now(), "b" } });
    ASSERT_TRUE(gmail.wait_for_calls(2, 5s)) << "the second checker never took over";
    EXPECT_EQ(called_threads(), (Strings { "t1", "t2" }));
}
