// A declared record makes both its reply JSON and its printed shape, so the two cannot drift; a
// failure's kind travels with its message to the reply.
#include "commands/dispatch.hpp"
#include "commands/record_read.hpp"
#include "commands/reply.hpp"
#include "commands/reply_conformance.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

enum class Colour { Red, Deep_blue };
// Names stand in enumerator order, because nothing else ties a name to its value: Red is 0 and
// takes "red", Deep_blue is 1 and takes "deep_blue". Reordering one list alone would write the
// wrong name.
constexpr std::array<std::string_view, 2> colour_names { "red", "deep_blue" };
// The unnamed argument only selects the overload for Colour. "Colour" is the name a printed shape
// refers to, as in {"enum":"Colour"}.
constexpr BridgeEnum bridge_enum(Colour)
{
    return { "Colour", colour_names };
}

struct Leaf {
    std::string text;
};
// The pointer carries just the type, so the fields can be asked for without a Leaf at hand.
constexpr auto reply_fields(const Leaf*)
{
    return reply_record<Leaf>("Leaf", field("text", &Leaf::text));
}

// These names restrict a plain string member, so `mood` gets an enum shape without a C++ enum
// behind it.
constexpr std::array<std::string_view, 2> mood_names { "calm", "loud" };

// The tests fill this by position, so moving a member or adding one in the middle shifts the
// values after it.
struct Sample {
    std::string id;
    std::optional<std::string> note;
    Colour colour = Colour::Red;
    std::vector<Leaf> leaves;
    std::string mood;
    std::optional<std::uint64_t> extra;
    nlohmann::json held;
};
constexpr auto reply_fields(const Sample*)
{
    // The order here is the key order of the reply. `tag` and `computed` have no member behind
    // them: they are written, but a stored "type" or "count" has nowhere to go when a record is
    // read.
    return reply_record<Sample>("Sample", tag("type", "sample"), field("id", &Sample::id),
        field("note", &Sample::note), field("colour", &Sample::colour), field("leaves", &Sample::leaves),
        named("mood", &Sample::mood, { "Mood", mood_names }),
        computed(
            "count", +[](const Sample& sample) { return sample.leaves.size(); }),
        omittable("extra", &Sample::extra), field("held", &Sample::held));
}

TEST(ReplyShape, TheDeclarationWritesTheRecordInItsOrder)
{
    Sample full { "s1", "a note", Colour::Deep_blue, { { "x" }, { "y" } }, "loud", 7,
        { { "b", 1 }, { "a", 2 } } };
    // The record keeps its declared order, while `held` is plain nlohmann::json, which sorts its
    // keys: built as b, a, it prints as a, b.
    EXPECT_EQ(reply_json(full).dump(),
        R"({"type":"sample","id":"s1","note":"a note","colour":"deep_blue","leaves":[{"text":"x"},{"text":"y"}],)"
        R"("mood":"loud","count":2,"extra":7,"held":{"a":2,"b":1}})");
    // An absent optional field is null; an absent omittable one is left out.
    Sample bare { "s2", std::nullopt, Colour::Red, {}, "calm", std::nullopt, nullptr };
    // `held` is declared with `field`, so its JSON null is still written; only `extra` disappears.
    EXPECT_EQ(reply_json(bare).dump(),
        R"({"type":"sample","id":"s2","note":null,"colour":"red","leaves":[],"mood":"calm","count":0,"held":null})");
}

TEST(ReplyShape, TheSameDeclarationReadsWhatItWroteBack)
{
    // Conversion to nlohmann::json sorts the record's keys, so reading has to go by key and not by
    // position. Writing again restores the declared order and counts the two leaves afresh. Sample
    // has no equality operator, hence the comparison of dumps.
    Sample full { "s1", "a note", Colour::Deep_blue, { { "x" }, { "y" } }, "loud", 7, { { "a", 2 } } };
    EXPECT_EQ(
        reply_json(read_record<Sample>(nlohmann::json(reply_json(full)))).dump(), reply_json(full).dump());
}

TEST(ReplyShape, AStoredRecordOfOtherOrMissingKeysIsReadWithWhatItHas)
{
    // Each member whose key holds a value of its type takes it; anything else keeps the default.
    struct Case {
        const char* stored;
        const char* read;
    };
    // An array instead of an object reads like {}. In the third case 5 is no string, "Deep_blue"
    // differs from "deep_blue" in case, "shouty" is not a mood and -1 does not fit an unsigned
    // member, so all four keep their defaults, while `held` accepts [1]. In the list case "b" is
    // no object and is dropped, but {"text":1} is one and stays as a Leaf with empty text, which
    // makes the count 3.
    const Case cases[] = {
        { R"({})",
            R"({"type":"sample","id":"","note":null,"colour":"red","leaves":[],"mood":"","count":0,"held":null})" },
        { R"([1,2])",
            R"({"type":"sample","id":"","note":null,"colour":"red","leaves":[],"mood":"","count":0,"held":null})" },
        { R"({"id":5,"note":["x"],"colour":"Deep_blue","mood":"shouty","extra":-1,"held":[1],"other":true})",
            R"({"type":"sample","id":"","note":null,"colour":"red","leaves":[],"mood":"","count":0,"held":[1]})" },
        { R"({"id":"s3","note":null,"colour":"deep_blue","mood":"calm","extra":3,"type":"other","count":9})",
            R"({"type":"sample","id":"s3","note":null,"colour":"deep_blue","leaves":[],"mood":"calm","count":0,)"
            R"("extra":3,"held":null})" },
        // A list keeps the elements it can read, a nested record reads by its own fields.
        { R"({"leaves":[{"text":"a"},"b",{"text":1},{"text":"c","more":0}]})",
            R"({"type":"sample","id":"","note":null,"colour":"red","leaves":[{"text":"a"},{"text":""},)"
            R"({"text":"c"}],"mood":"","count":3,"held":null})" },
        { R"({"leaves":{"text":"a"}})",
            R"({"type":"sample","id":"","note":null,"colour":"red","leaves":[],"mood":"","count":0,"held":null})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(reply_json(read_record<Sample>(nlohmann::json::parse(c.stored))).dump(), c.read)
            << c.stored;
}

TEST(ReplyShape, TheSameDeclarationPrintsTheShapeAndWhatItNames)
{
    // Shapes mention records and enums by name only; their definitions collect in the book as the
    // shapes are built.
    ShapeBook book;
    // Wrappers nest from the outside in: the vector gives "array", the optional inside it
    // "nullable", and the record a bare reference.
    EXPECT_EQ(shape_of<std::vector<std::optional<Sample>>>(book).dump(),
        R"({"array":{"nullable":{"record":"Sample"}}})");
    // `note` and `extra` are both std::optional, yet print differently: `field` makes the shape
    // nullable, `omittable` keeps the inner shape and marks the key optional. `count` takes its
    // shape from what its lambda returns.
    EXPECT_EQ(book.records["Sample"].dump(),
        R"([{"key":"type","shape":{"literal":"sample"}},{"key":"id","shape":"string"},)"
        R"({"key":"note","shape":{"nullable":"string"}},{"key":"colour","shape":{"enum":"Colour"}},)"
        R"({"key":"leaves","shape":{"array":{"record":"Leaf"}}},{"key":"mood","shape":{"enum":"Mood"}},)"
        R"({"key":"count","shape":"number"},{"key":"extra","shape":"number","optional":true},)"
        R"({"key":"held","shape":"unknown"}])");
    // Leaf was never asked for directly; it got into the book through Sample's `leaves`.
    EXPECT_EQ(book.records["Leaf"].dump(), R"([{"key":"text","shape":"string"}])");
    EXPECT_EQ(book.enums.dump(), R"({"Colour":["red","deep_blue"],"Mood":["calm","loud"]})");
    EXPECT_EQ(shape<std::nullptr_t>(book).dump(), R"("null")");
    // A variant lists its alternatives in their declared order.
    auto either = shape<std::variant<Leaf, bool>>(book);
    EXPECT_EQ(either.dump(), R"({"oneOf":[{"record":"Leaf"},"boolean"]})");
}

// Test-hook builds hold every answer to its row's shape (commands/dispatch.cpp).
TEST(ReplyShape, AnAnswerIsHeldToItsShape)
{
    ShapeBook book;
    // The shape holds just a reference to Sample, so the check below needs this same book to look
    // up the fields.
    auto shape = shape_of<std::vector<Sample>>(book);
    Sample sample { "s1", std::nullopt, Colour::Red, { { "x" } }, "calm", std::nullopt, nullptr };
    // Parsing the dump gives plain nlohmann::json, the type the change functions take.
    auto written = nlohmann::json::parse(reply_json(std::vector { sample }).dump());
    // An empty string means no mismatch. The unchanged answer has to pass first, or the failures
    // below would prove nothing about the changes.
    EXPECT_EQ(shape_mismatch(written, shape, book), "");

    struct Case {
        std::string what;
        std::function<void(nlohmann::json&)> change;
        // The path starts at "reply" and adds an index or key for each level, as in
        // reply[0].leaves[0].text.
        std::string expected;
    };
    const Case cases[] = {
        { "a renamed key",
            [](auto& v) {
                // The rename leaves two mismatches, a missing `id` and an unknown `ident`; the
                // expected message names the missing key.
                v[0]["ident"] = v[0]["id"];
                v[0].erase("id");
            },
            "reply[0].id: missing from Sample" },
        { "an unknown name", [](auto& v) { v[0]["colour"] = "green"; },
            R"(reply[0].colour: "green" is not one of Colour)" },
        { "a name held as text", [](auto& v) { v[0]["mood"] = "sad"; },
            R"(reply[0].mood: "sad" is not one of Mood)" },
        { "null where none may be", [](auto& v) { v[0]["id"] = nullptr; },
            "reply[0].id: null is not a string" },
        { "a nested record", [](auto& v) { v[0]["leaves"][0]["text"] = 5; },
            "reply[0].leaves[0].text: 5 is not a string" },
        { "the wrong tag", [](auto& v) { v[0]["type"] = "other"; },
            R"(reply[0].type: "other" is not "sample")" },
        { "a key the record lacks", [](auto& v) { v[0]["more"] = 1; },
            "reply[0].more: not a field of Sample" },
        { "no list", [](auto& v) { v = nlohmann::json::object(); }, "reply: {} is not an array" },
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so one change cannot show up in the next case's
        // message.
        auto changed = written;
        c.change(changed);
        EXPECT_EQ(shape_mismatch(changed, shape, book), c.expected) << c.what;
    }
    // An omittable key may be absent or present; `unknown` takes anything.
    auto with_extra = written;
    with_extra[0]["extra"] = 3;
    with_extra[0]["held"] = { { "any", { 1, 2 } } };
    EXPECT_EQ(shape_mismatch(with_extra, shape, book), "");
}

#ifdef TALLOWMERE_TEST_HOOKS
// Answers 5 whatever was asked, so the rows below differ only in the shape they declare.
void answer_a_number(Invocation&& invocation)
{
    respond_json(invocation.reply, nlohmann::ordered_json(5));
}

TEST(ReplyShape, ATestHookBuildFailsAnAnswerThatLeavesItsRowsShape)
{
    std::vector<CommandReply> replies;
    // `replies` is captured by reference and collects the answers of both calls in order.
    auto call = [&](const CommandRow& row) {
        Invocation invocation { std::string(row.name), nlohmann::json::object(),
            ReplyChannel([&](CommandReply reply) { replies.push_back(std::move(reply)); }) };
        // True also for the row whose answer is refused: the result does not tell whether the
        // answer was good, only the reply does.
        EXPECT_TRUE(run_command_row(&row, std::move(invocation)));
    };
    // The shape function itself is passed, not its result, so the row needs no book here.
    call(CommandRow { "a_number", answer_a_number, shape<std::uint64_t> });
    call(CommandRow { "a_text", answer_a_number, shape<std::string> });
    // ASSERT ends the test here if an answer is missing, before the indexing below could run past
    // the end.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].json, "5");
    EXPECT_FALSE(replies[1].ok);
    EXPECT_EQ(
        replies[1].json, R"("The answer of a_text leaves its declared shape: reply: 5 is not a string")");
}
#endif

TEST(ReplyShape, AFailureKeepsItsKindOnTheWayToThePage)
{
    std::vector<CommandReply> replies;
    ReplyChannel first([&](CommandReply reply) { replies.push_back(std::move(reply)); });
    // The kind travels beside the message, not in it: the JSON stays the bare text.
    respond(first, Result<std::string>(Error { "Not authenticated", ErrorKind::SignedOut }));
    ReplyChannel second([&](CommandReply reply) { replies.push_back(std::move(reply)); });
    // An Error built without a kind arrives as nullopt, not as some default kind.
    respond(second, Result<void>(Error { "Chat not found" }));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].json, R"("Not authenticated")");
    EXPECT_EQ(replies[0].kind, ErrorKind::SignedOut);
    EXPECT_EQ(replies[1].json, R"("Chat not found")");
    EXPECT_EQ(replies[1].kind, std::nullopt);
}

} // namespace
