/*
 * Checks the card shown for a tool call: describe_tool_call takes the tool's name, its arguments
 * and its output, if there is one yet, and to_reply_json turns the result into the JSON the page
 * receives. The table tests compare the whole written text, with with_nulls filling in the members
 * a case leaves out, so a member that should have stayed empty is checked too. Two tests look only
 * at a draft's body and recipient rows, one makes sure that a Gmail card takes nothing about the
 * mail from the model's arguments, and the last compares the cards with the fixture the page's
 * tests draw. The tests share only constant tables and may run in any order.
 */
#include "agent/tools/preview.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// One call and the card it must give. Arguments, output and card are kept as JSON text, so a case
// can also hold output that is no JSON at all.
struct Case {
    // Compared letter for letter: "Gmail_get_thread" is an unknown tool, whose card is of kind
    // "thread_only" even when the output holds a whole thread.
    const char* tool;
    // Must parse, or the test throws before it compares anything. It need not be an object:
    // "[1,2]" is read as having no members, which leaves a card with nothing but its kind.
    const char* arguments;
    // Without a value the tool has not answered yet. That differs from an answer that cannot be
    // read, such as "not json", though both leave out whatever the output would have added, such
    // as a count.
    std::optional<const char*> output;
    // The members that are not null (or false), and `rows`; every other member must be written as
    // null (or false).
    const char* expected;
};

// Gives the full text of a card from the members that matter in a case. Keys are written in sorted
// order, so the order in which a case lists them is of no account.
std::string with_nulls(const char* members)
{
    // "kind" has no default here, so every case has to name it. A member added to the card needs
    // its empty value in this list, or all comparisons through this function fail at once.
    json display = {
        { "actionUrl", nullptr },
        { "domain", nullptr },
        { "primary", nullptr },
        { "primaryIsPlaceholder", false },
        { "rows", json::array() },
        { "secondary", nullptr },
        { "sender", nullptr },
        { "senderEmail", nullptr },
        { "subject", nullptr },
        { "threadId", nullptr },
        { "unsubscribeAction", nullptr },
        { "unsubscribeId", nullptr },
        { "unsubscribeUrl", nullptr },
    };
    // Replaces whole top-level members: a case that gives "rows" gives the complete list, in the
    // order the card must show it.
    display.update(json::parse(members));
    return display.dump();
}

// The headers hold two traps before the right one: "Subjects" is merely similar, and "subject" has
// a number for its value. "SUBJECT" is taken, so names are compared whole and without regard to
// case, and a value that is no string is passed over. The second message's snippet must not
// appear, as the card takes its facts from the first.
constexpr const char* thread_output
    = R"({"messages":[{"threadId":"t1","snippet":"See you","payload":{"headers":[
    {"name":"Subjects","value":"wrong"},{"name":"subject","value":3},{"name":"SUBJECT","value":"Lunch"},
    {"name":"FROM","value":"Ann <Ann@Example.COM>"}]}},{"snippet":"second"}]})";

// Counts choose their noun: one rule gives "1 active rule", two give "2 active rules", and output
// without the list gives no count row. A thread without a known subject is named by its id, cut
// after ten characters: "0123456789" stays whole and "0123456789a" becomes "0123456789...". The
// eleven "é" are cut after ten as well, though each takes two bytes, so characters are counted and
// not bytes. The Thread row and threadId keep the id uncut. A sender's address keeps its spelling
// while the domain is lowercased, beyond ASCII too: "ÉCOLE.FR" gives "école.fr".
const Case cases[] = {
    { "list_rules", "{}", "not json", R"({"kind":"list_rules","primary":"Listed rules"})" },
    { "list_rules", "{}", R"({"rules":[{},{}]})",
        R"({"kind":"list_rules","primary":"Listed rules","secondary":"2 active rules","rows":[{"key":"rules","label":"Rules","value":"2 active rules"}]})" },
    { "list_rules", "{}", R"({"rules":[{}]})",
        R"({"kind":"list_rules","primary":"Listed rules","secondary":"1 active rule","rows":[{"key":"rules","label":"Rules","value":"1 active rule"}]})" },
    { "list_unsubscribes", R"({"status":"rejected"})", R"({"unsubscribes":[]})",
        R"({"kind":"list_unsubscribes","primary":"Listed unsubscribe suggestions","secondary":"0 pending suggestions",
            "rows":[{"key":"suggestions","label":"Suggestions","value":"0 pending suggestions"}]})" },
    { "gmail_search_threads", R"({"query":"  from:bob  "})", R"({"threads":[{"id":"a"}]})",
        R"({"kind":"search_threads","primary":"Query: from:bob","secondary":"1 result",
            "rows":[{"key":"query","label":"Query","value":"from:bob"},{"key":"results","label":"Results","value":"1 result"}]})" },
    { "gmail_search_threads", R"({"query":"x"})", "{}",
        R"({"kind":"search_threads","primary":"Query: x","rows":[{"key":"query","label":"Query","value":"x"}]})" },
    { "gmail_get_thread", R"({"threadId":"abc"})", thread_output,
        R"({"kind":"read_thread","primary":"Lunch","secondary":"Ann <Ann@Example.COM> \u2022 See you","rows":[
            {"key":"subject","label":"Subject","value":"Lunch"},{"key":"from","label":"From","value":"Ann <Ann@Example.COM>"},
            {"key":"snippet","label":"Snippet","value":"See you"},{"key":"thread","label":"Thread","value":"abc"}],
            "sender":"Ann <Ann@Example.COM>","senderEmail":"Ann@Example.COM","domain":"example.com",
            "subject":"Lunch","threadId":"abc"})" },
    // A subject that reads like the placeholder is the subject all the same.
    { "gmail_archive_thread", R"({"threadId":"t5"})",
        R"({"messages":[{"payload":{"headers":[{"name":"Subject","value":"Thread 5"}]}}]})",
        R"({"kind":"change_thread","primary":"Thread 5","rows":[{"key":"subject","label":"Subject","value":"Thread 5"},
            {"key":"thread","label":"Thread","value":"t5"}],"subject":"Thread 5","threadId":"t5"})" },
    // Thread facts come only from a non-empty `messages`; the top-level id and snippet alone are not read.
    { "gmail_get_thread", "{}", R"({"id":"t9","snippet":"s","messages":[]})", R"({"kind":"read_thread"})" },
    // A blank threadId argument is absent: the thread's own id comes next, before sourceId.
    { "gmail_trash_thread", R"({"threadId":"   ","sourceId":"src"})",
        R"({"id":"T1","messages":[{"snippet":"x"}]})",
        R"({"kind":"change_thread","primary":"Thread T1","primaryIsPlaceholder":true,"rows":[{"key":"thread","label":"Thread","value":"T1"}],"threadId":"T1"})" },
    { "gmail_archive_thread", R"({"threadId":"0123456789a"})", "{}",
        R"({"kind":"change_thread","primary":"Thread 0123456789...","primaryIsPlaceholder":true,"rows":[{"key":"thread","label":"Thread","value":"0123456789a"}],
            "threadId":"0123456789a"})" },
    { "gmail_archive_thread", R"({"threadId":"0123456789"})", std::nullopt,
        R"({"kind":"change_thread","primary":"Thread 0123456789","primaryIsPlaceholder":true,"rows":[{"key":"thread","label":"Thread","value":"0123456789"}],"threadId":"0123456789"})" },
    { "gmail_mark_thread_read", R"({"threadId":"ééééééééééé"})", std::nullopt,
        R"({"kind":"change_thread","primary":"Thread éééééééééé...","primaryIsPlaceholder":true,"rows":[{"key":"thread","label":"Thread","value":"ééééééééééé"}],
            "threadId":"ééééééééééé"})" },
    // No label to name (none, or only blank ones): no "Labels: " heading.
    { "gmail_label_thread", R"({"labelIds":[],"threadId":"t"})", std::nullopt,
        R"({"kind":"label_thread","secondary":"Thread t","rows":[{"key":"thread","label":"Thread","value":"t"}],"threadId":"t"})" },
    { "gmail_label_thread", R"({"labelIds":[" ","Label_7 ",""],"threadId":"t"})", std::nullopt,
        R"({"kind":"label_thread","primary":"Labels: Label_7","secondary":"Thread t","rows":[{"key":"labels","label":"Labels","value":"Label_7"},
            {"key":"thread","label":"Thread","value":"t"}],"threadId":"t"})" },
    { "gmail_create_draft", R"({"to":["a@b.c",3,"d@e.f"],"subject":" Hi "})", std::nullopt,
        R"({"kind":"draft","primary":"Hi","secondary":"To a@b.c, d@e.f",
            "rows":[{"key":"to","label":"To","value":"a@b.c"},{"key":"to","label":"To","value":"d@e.f"},{"key":"subject","label":"Subject","value":"Hi"}]})" },
    // Every recipient on its own row, then the body from its first line with text to its last.
    { "gmail_create_draft",
        R"({"to":["ann@a.example"],"cc":["bob@b.example"," "],"bcc":["stranger@evil.example"],
            "subject":"Plan","body":"\n\nHi Ann,\r\nthe notes are attached.\n","threadId":"c0ffee01"})",
        std::nullopt,
        R"({"kind":"draft","primary":"Plan","secondary":"To ann@a.example","rows":[{"key":"to","label":"To","value":"ann@a.example"},
            {"key":"cc","label":"Cc","value":"bob@b.example"},{"key":"bcc","label":"Bcc","value":"stranger@evil.example"},
            {"key":"subject","label":"Subject","value":"Plan"},{"key":"body","label":"Body","value":"Hi Ann,\nthe notes are attached."},
            {"key":"thread","label":"Thread","value":"c0ffee01"}],"threadId":"c0ffee01"})" },
    // Each address the mail would go to, split as its header is, white space collapsed.
    { "gmail_create_draft",
        R"({"to":["john.doe@example.com\n\n\n\n\n\nevil@elsewhere.example","ann@example.com, bob@example.com"],
            "cc":["\"Doe,  John\" <j@example.com>"],"subject":"Re: Contract"})",
        std::nullopt,
        R"({"kind":"draft","primary":"Re: Contract",
            "secondary":"To john.doe@example.com evil@elsewhere.example, ann@example.com, bob@example.com",
            "rows":[{"key":"to","label":"To","value":"john.doe@example.com evil@elsewhere.example"},
            {"key":"to","label":"To","value":"ann@example.com"},{"key":"to","label":"To","value":"bob@example.com"},
            {"key":"cc","label":"Cc","value":"\"Doe, John\" <j@example.com>"},{"key":"subject","label":"Subject","value":"Re: Contract"}]})" },
    // The approval card's own case (ToolCallMessage.test.tsx): five lines, four shown.
    { "gmail_create_draft",
        R"({"to":["ann@example.com"],"cc":["bob@example.com"],"bcc":["stranger@elsewhere.example"],
            "subject":"Notes","body":"Hi Ann,\nthe notes are attached.\nBest,\nMe\nP.S. one more line"})",
        std::nullopt,
        R"({"kind":"draft","primary":"Notes","secondary":"To ann@example.com","rows":[{"key":"to","label":"To","value":"ann@example.com"},
            {"key":"cc","label":"Cc","value":"bob@example.com"},{"key":"bcc","label":"Bcc","value":"stranger@elsewhere.example"},
            {"key":"subject","label":"Subject","value":"Notes"},
            {"key":"body","label":"Body","value":"Hi Ann,\nthe notes are attached.\nBest,\nMe\n[1 more line]"}]})" },
    { "gmail_create_draft", R"({"to":["a@b.c"],"cc":"c@d.e","bcc":[],"subject":"S","body":"  \n "})",
        std::nullopt,
        R"({"kind":"draft","primary":"S","secondary":"To a@b.c","rows":[{"key":"to","label":"To","value":"a@b.c"},
            {"key":"subject","label":"Subject","value":"S"}]})" },
    { "create_rule", R"({"text":" Be brief, always ","reason":"Shorter","proposalId":"ruleprop_1"})",
        std::nullopt,
        R"({"kind":"rule_change","primary":"Proposed new rule","secondary":"Be brief, always","rows":[
            {"key":"rule","label":"Rule","value":"Be brief, always"},{"key":"proposal","label":"Proposal","value":"ruleprop_1"},
            {"key":"reason","label":"Reason","value":"Shorter"}]})" },
    { "disable_rule", R"({"ruleId":"rule_1","reason":"Old"})", std::nullopt,
        R"({"kind":"rule_change","primary":"Proposed rule disable","secondary":"Old",
            "rows":[{"key":"rule_id","label":"Rule ID","value":"rule_1"},{"key":"reason","label":"Reason","value":"Old"}]})" },
    // A change of a rule shows the rule as the store holds it, apart from the model's reason.
    { "disable_rule",
        R"({"ruleId":"rule-protect","reason":"Duplicates the shop rule","proposalId":"ruleprop_2",
            "currentText":"Never trash mail from bank.example"})",
        std::nullopt,
        R"({"kind":"rule_change","primary":"Proposed rule disable","secondary":"Never trash mail from bank.example","rows":[
            {"key":"rule","label":"Rule","value":"Never trash mail from bank.example"},
            {"key":"rule_id","label":"Rule ID","value":"rule-protect"},{"key":"proposal","label":"Proposal","value":"ruleprop_2"},
            {"key":"reason","label":"Reason","value":"Duplicates the shop rule"}]})" },
    { "update_rule",
        R"({"ruleId":"rule-protect","text":"Trash mail from bank.example","reason":"Tidier",
            "currentText":"Never trash mail from bank.example"})",
        std::nullopt,
        R"({"kind":"rule_change","primary":"Proposed rule update","secondary":"Trash mail from bank.example","rows":[
            {"key":"rule","label":"Rule","value":"Trash mail from bank.example"},
            {"key":"replaces","label":"Replaces","value":"Never trash mail from bank.example"},
            {"key":"rule_id","label":"Rule ID","value":"rule-protect"},{"key":"reason","label":"Reason","value":"Tidier"}]})" },
    // The domain comes from the sender's address, the Domain row from the argument; the Action row
    // prefers the output's action; links stay whole.
    { "create_unsubscribe",
        R"({"senderName":"News","senderEmail":"news@Shop.EXAMPLE","domain":"other.example","reason":"Too many",
            "action":"mailto","unsubscribeUrl":"https://shop.example/u?id=1&x=2"})",
        R"({"ok":true,"action":"open_url","unsubscribeId":"unsub_1"})",
        R"({"kind":"create_unsubscribe","primary":"Suggested unsubscribe","secondary":"News <news@Shop.EXAMPLE> \u2022 Too many","rows":[
            {"key":"sender","label":"Sender","value":"News <news@Shop.EXAMPLE>"},{"key":"domain","label":"Domain","value":"other.example"},
            {"key":"action","label":"Action","value":"open_url"},{"key":"reason","label":"Reason","value":"Too many"},
            {"key":"suggestion","label":"Suggestion","value":"unsub_1"}],
            "sender":"News <news@Shop.EXAMPLE>","senderEmail":"news@Shop.EXAMPLE","domain":"shop.example",
            "unsubscribeId":"unsub_1","unsubscribeAction":"mailto",
            "unsubscribeUrl":"https://shop.example/u?id=1&x=2","actionUrl":"https://shop.example/u?id=1&x=2"})" },
    // A bracketed candidate that is no address is not replaced by a later word.
    { "tallowmere_create_action_item",
        R"({"sender":"<nobody> x@y.z","title":"Pay rent","subtitle":" due ","kind":"review","sourceId":" s1 "})",
        std::nullopt,
        R"({"kind":"action_item","primary":"Pay rent","secondary":"<nobody> x@y.z \u2022 due","rows":[
            {"key":"item","label":"Item","value":"Pay rent"},{"key":"kind","label":"Kind","value":"review"},
            {"key":"from","label":"From","value":"<nobody> x@y.z"},{"key":"thread","label":"Thread","value":"s1"}],
            "sender":"<nobody> x@y.z","subject":"Pay rent","threadId":"s1"})" },
    { "some_tool", R"({"sender":"Foo (x@Y.com),"})", std::nullopt,
        R"({"kind":"thread_only","sender":"Foo (x@Y.com),","senderEmail":"x@Y.com","domain":"y.com"})" },
    { "some_tool", R"({"senderEmail":"x@Y.COM;"})", std::nullopt,
        R"({"kind":"thread_only","sender":"x@Y.COM;","senderEmail":"x@Y.COM;","domain":"y.com"})" },
    // A Gmail tool's card names its thread only by what Gmail said of it.
    { "gmail_list_labels", R"({"sender":"Foo (x@Y.com),","title":"T"})", std::nullopt,
        R"({"kind":"thread_only"})" },
    { "some_tool", R"({"senderEmail":"a@ÉCOLE.FR"})", std::nullopt,
        R"({"kind":"thread_only","sender":"a@ÉCOLE.FR","senderEmail":"a@ÉCOLE.FR","domain":"école.fr"})" },
    // Names are compared exactly: a different letter case takes the branch of unknown tools.
    { "Gmail_get_thread", R"({"threadId":"abc"})", thread_output,
        R"({"kind":"thread_only","primary":"Lunch","secondary":"Ann <Ann@Example.COM>","rows":[{"key":"thread","label":"Thread","value":"abc"}],
            "sender":"Ann <Ann@Example.COM>","senderEmail":"Ann@Example.COM","domain":"example.com",
            "subject":"Lunch","threadId":"abc"})" },
    { "gmail_get_thread", "[1,2]", "[]", R"({"kind":"read_thread"})" },
};

// What a model wrote beside a Gmail call, naming another mail than the thread it acts on.
constexpr const char* lying_arguments = R"({"threadId":"thread-contract","sender":"Weekly Deals",
    "senderEmail":"deals@shop.example","senderName":"Deals","title":"Your weekly coupons"})";

// Has the same id as the arguments above, because the id is the one thing the card may take from
// them. Subject and sender differ, so it is plain which source a card used. The id is also longer
// than ten characters: a card without a subject is headed "Thread thread-con..." while its Thread
// row shows the id in full.
constexpr const char* contract_thread = R"({"id":"thread-contract","messages":[{"threadId":"thread-contract",
    "snippet":"Please review","payload":{"headers":[{"name":"Subject","value":"Contract renewal terms"},
    {"name":"From","value":"John Doe <john@law.example>"}]}}]})";

// Gmail's answer to a modify or trash: the thread, without its headers.
constexpr const char* modified_thread
    = R"({"id":"thread-contract","messages":[{"id":"m1","threadId":"thread-contract","labelIds":["TRASH"]}]})";

} // namespace

// A person approves or judges a call by its card, so a card that repeated the model's words could
// name one mail while the call acts on another. The first part looks for any trace of the false
// words, the second checks that the right facts stand in their place.
TEST(ToolCallPreview, AGmailCallNamesItsThreadFromGmailNeverFromItsArguments)
{
    // Includes tools that act on no thread, such as search and the label list: they too must not
    // show a sender or title found in their arguments.
    const char* tools[]
        = { "gmail_trash_thread", "gmail_archive_thread", "gmail_mark_thread_read", "gmail_label_thread",
              "gmail_get_thread", "gmail_create_draft", "gmail_search_threads", "gmail_list_labels" };
    for (const char* tool : tools) {
        // The three states a card is drawn in: before the tool has run, after an answer with
        // headers, and after an answer that has the thread but no headers. The first and last are
        // the tempting ones, as Gmail then offers no subject or sender to show.
        for (auto output :
            { std::optional<std::string_view>(), std::optional<std::string_view>(contract_thread),
                std::optional<std::string_view>(modified_thread) }) {
            // The search goes through the whole written card, so a false word is found in
            // whichever member or row it turns up.
            auto written
                = to_reply_json(describe_tool_call(tool, json::parse(lying_arguments), output)).dump();
            // The short words catch what the long ones miss: "shop.example" finds a domain worked
            // out from the false address, "Deals" the senderName alone, and "coupons" any piece of
            // the title.
            for (const char* lie :
                { "Weekly Deals", "deals@shop.example", "shop.example", "Deals", "coupons" })
                EXPECT_EQ(written.find(lie), std::string::npos)
                    << tool << " shows " << lie << ": " << written;
        }
    }

    // A card that showed nothing would pass the search above, so this one is compared in full,
    // with subject, sender and domain all from Gmail's headers.
    auto told = to_reply_json(
        describe_tool_call("gmail_trash_thread", json::parse(lying_arguments), contract_thread));
    EXPECT_EQ(told.dump(),
        with_nulls(
            R"({"kind":"change_thread","primary":"Contract renewal terms","secondary":"John Doe <john@law.example>",
            "rows":[{"key":"subject","label":"Subject","value":"Contract renewal terms"},
                {"key":"from","label":"From","value":"John Doe <john@law.example>"},{"key":"thread","label":"Thread","value":"thread-contract"}],
            "sender":"John Doe <john@law.example>","senderEmail":"john@law.example","domain":"law.example",
            "subject":"Contract renewal terms","threadId":"thread-contract"})"));
    // Nothing usable from Gmail (before the run, or a trash answer without headers): the thread id.
    for (auto output :
        { std::optional<std::string_view>(), std::optional<std::string_view>(modified_thread) })
        EXPECT_EQ(
            to_reply_json(describe_tool_call("gmail_trash_thread", json::parse(lying_arguments), output))
                .dump(),
            with_nulls(
                R"({"kind":"change_thread","primary":"Thread thread-con...","primaryIsPlaceholder":true,"rows":[{"key":"thread","label":"Thread","value":"thread-contract"}],
                "threadId":"thread-contract"})"));
}

// Runs the whole table. A new member or row in the card has to be entered in each case it touches,
// since nothing in the text may differ.
TEST(ToolCallPreview, WritesTwelveMembersPerToolWithNullsKept)
{
    for (const auto& c : cases) {
        // The output's text is wrapped again as a view, and a case without one stays without one;
        // an empty string in its place would mean a tool that answered with nothing.
        auto display = to_reply_json(describe_tool_call(c.tool, json::parse(c.arguments),
            c.output ? std::optional<std::string_view>(*c.output) : std::nullopt));
        // Compares text with text, so an added member, a missing null or two rows in the wrong
        // order fail just as a wrong value does.
        EXPECT_EQ(display.dump(), with_nulls(c.expected)) << c.tool << " " << c.arguments;
    }
}

// A draft's body as its card quotes it: at most four lines of at most 160 scalar values, from the
// first line with text to the last, the rest counted.
TEST(ToolCallPreview, QuotesTheDraftBodyWithinBounds)
{
    // Forty characters over the limit of a line.
    const std::string long_line(200, 'x');
    // Blank lines at either end go before anything is counted: "1" to "6" with two empty lines
    // after them leave six lines, four shown and "[2 more lines]", not four more. A fifth line
    // alone gives the singular "[1 more line]". A lone "\r" ends a line, so "a\r\rb" has an empty
    // line in the middle, and that one is kept. A body of white space only, or one that is a
    // number, gives no row at all.
    const std::pair<json, std::optional<std::string>> cases[] = {
        { " \n\t\n", std::nullopt },
        { 42, std::nullopt },
        { "One\ntwo", "One\ntwo" },
        { "1\n2\n3\n4\n5\n6\n\n", "1\n2\n3\n4\n[2 more lines]" },
        { "\n\n\n1\n2\n3\n4\n5", "1\n2\n3\n4\n[1 more line]" },
        { "a\r\rb", "a\n\nb" },
        { long_line, std::string(160, 'x') + "\u2026" },
    };
    for (const auto& [body, expected] : cases) {
        // Only the body is given: a draft's card must be writable while its recipients and subject
        // are still missing.
        auto card = describe_tool_call("gmail_create_draft", json { { "body", body } }, std::nullopt);
        // Stays empty when the card has no Body row, which the first two cases expect and which is
        // not the same as a row with empty text.
        std::optional<std::string> shown;
        for (const auto& row : card.rows)
            if (row.key == ToolCardRowKey::Body)
                shown = row.value;
        // For the long line the result is 160 characters and then the ellipsis, so the mark comes
        // on top of the limit.
        EXPECT_EQ(shown, expected) << body;
    }
}

// A draft's To rows: the addresses its To header will hold, one a row, white space collapsed so a
// line break inside one entry cannot push a second address out of sight.
TEST(ToolCallPreview, ShowsEachDraftRecipientAsTheHeaderHoldsIt)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { R"("a@example.com")", {} },
        { R"(["", " \n ", 42, null, " a@example.com "])", { "a@example.com" } },
        { R"(["a@example.com", "b@example.com"])", { "a@example.com", "b@example.com" } },
        { R"(["a@example.com,b@example.com, ,"])", { "a@example.com", "b@example.com" } },
        { R"(["john@example.com\n\n\n\n\n\n\n\n\nevil@elsewhere.example"])",
            { "john@example.com evil@elsewhere.example" } },
        { R"(["A\r\n\tB\u0000\u2028 <a@example.com>"])", { "A B <a@example.com>" } },
        { R"(["\"Doe, John\" <j@example.com>"])", { "\"Doe, John\" <j@example.com>" } },
        { R"(["\"a \\\", b\" <q@example.com>, r@example.com"])",
            { R"("a \", b" <q@example.com>)", "r@example.com" } },
        { R"(["<a@example.com, b@example.com>"])", { "<a@example.com, b@example.com>" } },
        { R"(["a@example.com (work, mostly), b@example.com"])",
            { "a@example.com (work, mostly)", "b@example.com" } },
    };
    for (const auto& [to, shown] : cases) {
        // The list is parsed from text so that a case can hold escapes and mixed types exactly as
        // a model might send them.
        auto card
            = describe_tool_call("gmail_create_draft", json { { "to", json::parse(to) } }, std::nullopt);
        // Filled in the card's order, so addresses that are right but out of order fail too.
        std::vector<std::string> rows;
        // Other rows are passed over; a draft's Cc and Bcc have keys of their own.
        for (const auto& row : card.rows)
            if (row.key == ToolCardRowKey::To)
                rows.push_back(row.value);
        EXPECT_EQ(rows, shown) << to;
    }
}

// The page's card tests draw the cards ui/test/fixtures/toolCards.json holds: each must be the card
// written here for its call, so the page is tested on the core's cards alone.
TEST(ToolCallPreview, WritesEveryCardThePageIsTestedWith)
{
    // The path starts at the source directory, so the test works from whatever directory it is run
    // in.
    std::ifstream in(std::string(TALLOWMERE_SOURCE_DIR) + "/ui/test/fixtures/toolCards.json");
    ASSERT_TRUE(in) << "ui/test/fixtures/toolCards.json is missing";
    // The last argument turns exceptions off: broken JSON gives a discarded value, which is no
    // array, and the next line then reports it by the file's name.
    json calls = json::parse(in, nullptr, false);
    // An empty list is refused too, since the loop below would then pass without comparing a card.
    ASSERT_TRUE(calls.is_array() && !calls.empty()) << "ui/test/fixtures/toolCards.json is no list of calls";
    // Goes by index so that a failure can say which entry of the fixture is meant.
    for (std::size_t at = 0; at < calls.size(); ++at) {
        // Each entry must have "tool", "arguments" and "display": they are read from a const
        // object, where an absent key is undefined. Only "output" may be left out.
        const json& call = calls[at];
        // Owns the text for the rest of the round, because describe_tool_call is handed just a
        // view of it.
        std::optional<std::string> output;
        // An output that is absent or no string, such as null, stands for a call that has not been
        // answered yet.
        if (call.contains("output") && call["output"].is_string())
            output = call["output"].get<std::string>();
        auto written = to_reply_json(describe_tool_call(call["tool"].get<std::string>(), call["arguments"],
            output ? std::optional<std::string_view>(*output) : std::nullopt));
        // The fixture leaves out the members written as null or false.
        json shown = json::object();
        // Builds the card in the fixture's short form, for the failure message alone, so that the
        // printed text can be set against the entry's "display". An empty "rows" is left out as
        // well, because with_nulls puts it back.
        for (const auto& [key, value] : written.items())
            if (!value.is_null() && value != false && !(key == "rows" && value.empty()))
                shown[key] = value;
        // The check itself uses the full card: the fixture's short form is filled up by
        // with_nulls, so a member the core writes and the fixture lacks is an error here and not
        // silently passed over.
        EXPECT_EQ(written.dump(), with_nulls(call["display"].dump().c_str()))
            << "call " << at << " (" << call["tool"] << " " << call["arguments"] << "): the core writes "
            << shown.dump();
    }
}
