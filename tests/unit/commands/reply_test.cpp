/*
 * Checks how command results become the JSON text a caller receives, and that a channel delivers
 * one answer. Results and failures go through `respond`, or `respond_json` for ready-made JSON,
 * into a ReplyChannel whose callback gets a CommandReply with a success flag and text. The table
 * test turns each reply into one "resolve" or "reject" string, so outcome and exact bytes are
 * compared together. The remaining tests use the channel directly, once from another thread and
 * once with a second answer.
 */
#include "commands/reply.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// A record as the rooms write them: keys in field order, an absent optional field as null.
struct Chat {
    std::string id;
    std::string title;
    std::optional<std::string> archived_at;
    nlohmann::json parts; // JSON held inside the record
};

// It sits in Chat's own namespace so that the reply templates can find it by argument-dependent
// lookup.
nlohmann::ordered_json to_reply_json(const Chat& chat)
{
    // Every inner pair starts with a string, so nlohmann builds an object here and not an array of
    // arrays; ordered_json then keeps the keys as listed.
    return { { "id", chat.id }, { "title", chat.title }, { "archivedAt", reply_json(chat.archived_at) },
        { "parts", chat.parts } };
}

std::string answer_of(const std::function<void(const ReplyChannel&)>& respond_with)
{
    // The placeholder shows up in the comparison if nothing was answered. It is read as soon as
    // `respond_with` returns, so the answer has to be delivered during that call.
    std::string answer = "(none)";
    ReplyChannel channel(
        [&](CommandReply reply) { answer = (reply.ok ? "resolve " : "reject ") + reply.json; });
    respond_with(channel);
    return answer;
}

const Chat chat { "chat_1_00ff", "Plans", std::nullopt,
    nlohmann::json::parse(R"([{"type":"text","text":"hi","meta":{"z":1,"a":2}}])") };

} // namespace

TEST(Respond, WritesResultsAsCompactJsonAndFailuresAsTheBareMessage)
{
    struct Case {
        const char* name;
        std::function<void(const ReplyChannel&)> respond_with;
        std::string expected;
    };
    // The largest u64, 2^64 - 1, would lose digits if it passed through a double or turn negative
    // as a signed value.
    const Case cases[] = {
        { "nothing", [](auto& r) { respond(r, Result<void> {}); }, "resolve null" },
        { "true", [](auto& r) { respond(r, Result<bool>(true)); }, "resolve true" },
        { "largest u64", [](auto& r) { respond(r, Result<std::uint64_t>(18446744073709551615u)); },
            "resolve 18446744073709551615" },
        { "text with quotes and a line break",
            [](auto& r) { respond(r, Result<std::string>(std::string("say \"hi\"\n"))); },
            R"(resolve "say \"hi\"\n")" },
        { "record: keys in field order, absent optional as null, held JSON sorted",
            [](auto& r) { respond(r, Result<Chat>(chat)); },
            R"(resolve {"id":"chat_1_00ff","title":"Plans","archivedAt":null,"parts":[{"meta":{"a":2,"z":1},"text":"hi","type":"text"}]})" },
        { "optional record that is none",
            [](auto& r) { respond(r, Result<std::optional<Chat>>(std::nullopt)); }, "resolve null" },
        { "empty list", [](auto& r) { respond(r, Result<std::vector<Chat>>(std::vector<Chat> {})); },
            "resolve []" },
        { "list of texts",
            [](auto& r) {
                respond(r, Result<std::vector<std::string>>({ "a", "b" }));
            },
            R"(resolve ["a","b"])" },
        { "plain JSON: keys ascending",
            [](auto& r) {
                respond(
                    r, Result<nlohmann::json>(nlohmann::json::parse(R"({"b":[1,{"y":0,"x":1}],"a":null})")));
            },
            R"(resolve {"a":null,"b":[1,{"x":1,"y":0}]})" },
        { "ordered JSON: keys as built",
            [](auto& r) {
                respond_json(r, nlohmann::ordered_json { { "zeta", 1 }, { "alpha", 2 } });
            },
            R"(resolve {"zeta":1,"alpha":2})" },
        { "body failure", [](auto& r) { respond(r, Result<Chat>(Error { "Chat title cannot be empty" })); },
            R"(reject "Chat title cannot be empty")" },
        { "body failure of a command without result",
            [](auto& r) { respond(r, Result<void>(Error { "Account not found" })); },
            R"(reject "Account not found")" },
        { "failure text with quotes kept unchanged",
            [](auto& r) { respond(r, Result<void>(Error { "bad \"id\" \\ here " })); },
            R"(reject "bad \"id\" \\ here ")" },
        { "invalid UTF-8 in a result",
            [](auto& r) { respond(r, Result<std::string>(std::string("R\xE9union"))); },
            "resolve \"R\xEF\xBF\xBDunion\"" },
        { "invalid UTF-8 inside a record's held JSON",
            [](auto& r) {
                // The shared `chat` is const and serves other cases, so the bad bytes go into a
                // copy.
                Chat bad = chat;
                // C3 A9 is valid UTF-8 and has to come through unchanged, while the lone FF below
                // becomes the replacement character, EF BF BD.
                bad.title = "ok \xC3\xA9";
                bad.parts = nlohmann::json::array({ std::string("x\xFF") });
                respond(r, Result<Chat>(bad));
            },
            "resolve {\"id\":\"chat_1_00ff\",\"title\":\"ok "
            "\xC3\xA9\",\"archivedAt\":null,\"parts\":[\"x\xEF\xBF\xBD\"]}" },
        { "invalid UTF-8 in a failure", [](auto& r) { respond(r, Result<void>(Error { "No \xFF" })); },
            "reject \"No \xEF\xBF\xBD\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer_of(c.respond_with), c.expected) << c.name;
}

TEST(ReplyChannel, CopiesShareOneAnswerGivenFromAnyThread)
{
    std::vector<std::string> delivered;
    ReplyChannel channel([&](CommandReply reply) { delivered.push_back(reply.json); });
    EXPECT_FALSE(channel.answered());
    // The lambda owns a copy, yet the original reports the answer afterwards, so copies share
    // their state. Joining first makes it safe to read `delivered` without a lock.
    std::thread([copy = channel] { copy.resolve(R"({"from":"worker"})"); }).join();
    EXPECT_TRUE(channel.answered());
    EXPECT_EQ(delivered, std::vector<std::string> { R"({"from":"worker"})" });
}

// GoogleTest runs suites whose names end in DeathTest before the others, ahead of tests that start
// threads.
TEST(ReplyChannelDeathTest, TreatsASecondAnswerAsOurBug)
{
    int delivered = 0;
    ReplyChannel channel([&](CommandReply) { ++delivered; });
    channel.resolve("1");
    // Debug builds stop at the assertion; release builds drop the second answer.
    EXPECT_DEBUG_DEATH(channel.reject("again"), "answered exactly once");
    // Holds in both builds: a debug build runs the second answer in a child process, whose count
    // never reaches this one, and a release build runs it here, where it has to be dropped.
    EXPECT_EQ(delivered, 1);
}
