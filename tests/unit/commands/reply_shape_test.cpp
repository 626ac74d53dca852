// A declared record makes both its reply JSON and its printed shape, so the two cannot drift; a
// failure's kind travels with its message to the reply.
#include "commands/reply.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

enum class Colour { Red, Deep_blue };
constexpr std::array<std::string_view, 2> colour_names { "red", "deep_blue" };
constexpr BridgeEnum bridge_enum(Colour)
{
    return { "Colour", colour_names };
}

struct Leaf {
    std::string text;
};
constexpr auto reply_fields(const Leaf*)
{
    return reply_record<Leaf>("Leaf", field("text", &Leaf::text));
}

constexpr std::array<std::string_view, 2> mood_names { "calm", "loud" };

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
    EXPECT_EQ(reply_json(full).dump(),
        R"({"type":"sample","id":"s1","note":"a note","colour":"deep_blue","leaves":[{"text":"x"},{"text":"y"}],)"
        R"("mood":"loud","count":2,"extra":7,"held":{"a":2,"b":1}})");
    // An absent optional field is null; an absent omittable one is left out.
    Sample bare { "s2", std::nullopt, Colour::Red, {}, "calm", std::nullopt, nullptr };
    EXPECT_EQ(reply_json(bare).dump(),
        R"({"type":"sample","id":"s2","note":null,"colour":"red","leaves":[],"mood":"calm","count":0,"held":null})");
}

TEST(ReplyShape, TheSameDeclarationPrintsTheShapeAndWhatItNames)
{
    ShapeBook book;
    EXPECT_EQ(shape_of<std::vector<std::optional<Sample>>>(book).dump(),
        R"({"array":{"nullable":{"record":"Sample"}}})");
    EXPECT_EQ(book.records["Sample"].dump(),
        R"([{"key":"type","shape":{"literal":"sample"}},{"key":"id","shape":"string"},)"
        R"({"key":"note","shape":{"nullable":"string"}},{"key":"colour","shape":{"enum":"Colour"}},)"
        R"({"key":"leaves","shape":{"array":{"record":"Leaf"}}},{"key":"mood","shape":{"enum":"Mood"}},)"
        R"({"key":"count","shape":"number"},{"key":"extra","shape":"number","optional":true},)"
        R"({"key":"held","shape":"unknown"}])");
    EXPECT_EQ(book.records["Leaf"].dump(), R"([{"key":"text","shape":"string"}])");
    EXPECT_EQ(book.enums.dump(), R"({"Colour":["red","deep_blue"],"Mood":["calm","loud"]})");
    EXPECT_EQ(shape<std::nullptr_t>(book).dump(), R"("null")");
    auto either = shape<std::variant<Leaf, bool>>(book);
    EXPECT_EQ(either.dump(), R"({"oneOf":[{"record":"Leaf"},"boolean"]})");
}

TEST(ReplyShape, AFailureKeepsItsKindOnTheWayToThePage)
{
    std::vector<CommandReply> replies;
    ReplyChannel first([&](CommandReply reply) { replies.push_back(std::move(reply)); });
    respond(first, Result<std::string>(Error { "Not authenticated", ErrorKind::SignedOut }));
    ReplyChannel second([&](CommandReply reply) { replies.push_back(std::move(reply)); });
    respond(second, Result<void>(Error { "Chat not found" }));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].json, R"("Not authenticated")");
    EXPECT_EQ(replies[0].kind, ErrorKind::SignedOut);
    EXPECT_EQ(replies[1].json, R"("Chat not found")");
    EXPECT_EQ(replies[1].kind, std::nullopt);
}

} // namespace
