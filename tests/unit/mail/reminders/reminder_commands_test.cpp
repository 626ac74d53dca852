/*
 * Sends JSON payloads to the reminder command adapters and compares each reply, flattened to one
 * string, with the expected text. The rows share one MailTestApp and run in order, so a reminder
 * set by one row shows up in a later list and is gone after the remove.
 */
#include "mail/reminders/commands.hpp"
#include "tests/unit/mail/mail_test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace {

// Runs a sync command adapter; "ok <json>" or "error <message>".
std::string call(MailTestApp& t, void (*adapter)(Invocation&&), const char* name, const std::string& payload)
{
    // The reply channel writes into this local by reference, so an adapter has to answer before it
    // returns; one that doesn't is reported as "no answer".
    std::optional<CommandReply> answer;
    adapter(Invocation { name, nlohmann::json::parse(payload),
        ReplyChannel([&answer](CommandReply reply) { answer = std::move(reply); }), &t.handle });
    if (!answer)
        return "no answer";
    // A success is compared as raw JSON text, so key order and spacing count; an error is a JSON
    // string and is parsed to drop its quotes and escapes.
    return answer->ok ? "ok " + answer->json
                      : "error " + nlohmann::json::parse(answer->json).get<std::string>();
}

} // namespace

TEST(ReminderCommandAdapters, ReadTheirArgumentsStrictlyAndReplySnakeCaseRecords)
{
    MailTestApp t;
    struct Case {
        void (*adapter)(Invocation&&);
        const char* name;
        const char* payload;
        const char* expected;
    };
    const Case cases[] = {
        { run_list_reminders, "list_reminders", "{}", "ok []" },
        { run_set_reminder, "set_reminder",
            R"({"accountId":"gmail:a@x.test","threadId":"t1","wakeAtMs":-1,"subject":"s"})",
            "error invalid args `wakeAtMs` for command `set_reminder`: invalid value: integer `-1`, expected "
            "u64" },
        { run_set_reminder, "set_reminder",
            R"({"accountId":"gmail:a@x.test","threadId":"t1","wakeAtMs":1.5,"subject":"s"})",
            "error invalid args `wakeAtMs` for command `set_reminder`: invalid type: floating point `1.5`, "
            "expected u64" },
        { run_set_reminder, "set_reminder",
            R"({"accountId":"gmail:a@x.test","threadId":"../x","wakeAtMs":5,"subject":"s"})",
            "error Invalid thread id." },
        { run_set_reminder, "set_reminder",
            R"({"accountId":"gmail:a@x.test","threadId":"t1","wakeAtMs":5,"subject":"Caf\u00e9"})",
            "ok null" },
        { run_list_reminders, "list_reminders", "{}",
            "ok "
            "[{\"account_id\":\"gmail:a@x.test\",\"thread_id\":\"t1\",\"wake_at_ms\":5,\"subject\":"
            "\"Caf\xC3\xA9\"}]" },
        { run_remove_reminder, "remove_reminder", R"({"threadId":"t1"})", "ok null" },
        { run_remove_reminder, "remove_reminder", R"({})",
            "error invalid args `threadId` for command `remove_reminder`: command remove_reminder missing "
            "required key threadId" },
        { run_list_reminders, "list_reminders", "[]", "ok []" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(t, c.adapter, c.name, c.payload), c.expected) << c.name << " " << c.payload;
}
