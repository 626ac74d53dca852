// Drafts as a strict receiver reads them: every message build_plain_text_draft writes goes through
// Python's email package (policy SMTP, ui/test/strictMime.py, the same check as the page's
// composer), which must find no defect and give back the subject, names and body that went in.

#include "agent/tools/gmail_requests.hpp"
#include "platform/child_process.hpp"
#include "tests/unit/platform/child_output.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

using nlohmann::json;

namespace {

// One case: the arguments for build_plain_text_draft and what the reader should report for them.
// The name serves only to label a failure.
struct Draft {
    const char* name;
    std::vector<std::string> to, cc, bcc;
    std::string subject, body;
    std::string read_subject, read_body; // as the receiver decodes them
    json read_to; // [[display name, address], ...]
};

std::string repeated(std::string_view text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// The reports of the strict reader for each `raw`, in order.
json strict_reports(const json& raws)
{
    ChildSpec spec { "python3", { std::string(TALLOWMERE_SOURCE_DIR) + "/ui/test/strictMime.py" } };
    // Errors that Python prints go to the test's own output, where they can be read beside the
    // failure.
    spec.stderr_to = ChildStream::Inherit;
    auto child = ChildProcess::spawn(spec);
    if (!child) {
        // ASSERT macros return void and cannot be used in a function that returns a value. The
        // empty array makes the caller's check on the size stop the test.
        ADD_FAILURE() << child.error().message;
        return json::array();
    }
    // The reader takes all of its input before it writes, so writing it all first cannot block.
    auto input = raws.dump();
    // One write to a pipe may take just part of the data, so the loop goes on from `written`. An
    // interrupted write has taken nothing and is tried again.
    for (std::size_t written = 0; written < input.size();) {
        auto got = ::write(child->stdin_pipe().get(), input.data() + written, input.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ADD_FAILURE() << "could not write to the strict reader";
            return json::array();
        }
        written += static_cast<std::size_t>(got);
    }
    // Closing the pipe is how the reader learns that the input is complete. Without it, both sides
    // would wait for each other.
    child->stdin_pipe().reset();
    auto output = read_until_closed(child->stdout_pipe());
    // Waiting comes after reading: a child with more output than the pipe holds cannot exit until
    // someone reads it.
    auto status = child->wait_for_exit();
    EXPECT_TRUE(status && *status == 0) << "strictMime.py failed";
    // With false as the third argument, bad output gives a discarded value instead of an
    // exception, and the caller's is_array check catches it.
    return json::parse(output, nullptr, false);
}

} // namespace

TEST(DraftMime, AStrictReaderFindsNoDefectAndReadsBackWhatWentIn)
{
    const std::string long_line = repeated("The quick brown fox jumps over the lazy dog. ", 6) + "end";
    // The literal is split after \x9F because a hex escape takes in all the hex digits that
    // follow, and the next letter is an e.
    const std::string accents = repeated("Gr\xC3\xBC\xC3\x9F"
                                         "e, caf\xC3\xA9 \xC3\xA0 l'\xC5\x93uvre. ",
        8);
    const std::string emoji = repeated("\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", 30);
    const std::vector<std::string> plain_to { "a@example.org" };
    const json plain_read = json::array({ json::array({ "", "a@example.org" }) });
    // LF, lone CR and CR LF in a body all read back as one line break, while blanks at the end of
    // a line must survive. The accents subject is expected without its final blank, which the body
    // keeps.
    std::vector<Draft> drafts = {
        { "plain", plain_to, {}, {}, "Hello", "Hi there.", "Hello", "Hi there.", plain_read },
        { "long line", plain_to, {}, {}, "Long", long_line, "Long", long_line, plain_read },
        { "bare LF and lone CR", plain_to, {}, {}, "Lines", "one\ntwo\rthree\r\nfour\n\nsix", "Lines",
            "one\ntwo\nthree\nfour\n\nsix", plain_read },
        { "trailing blanks", plain_to, {}, {}, "Blanks", "tab\t\nspace \nboth \t\nend", "Blanks",
            "tab\t\nspace \nboth \t\nend", plain_read },
        { "From and dot line starts", plain_to, {}, {}, "Starts", "From me\n.\n..dots\nFrom: x\n From y",
            "Starts", "From me\n.\n..dots\nFrom: x\n From y", plain_read },
        { "equals signs", plain_to, {}, {},
            "a=b =?UTF-8?B?QQ==?=", "x=3D y= =\n=", "a=b =?UTF-8?B?QQ==?=", "x=3D y= =\n=", plain_read },
        { "empty body", plain_to, {}, {}, "Nothing", "", "Nothing", "", plain_read },
        { "non-ASCII subject and body", plain_to, {}, {}, accents, accents,
            accents.substr(0, accents.size() - 1), accents, plain_read },
        { "emoji subject and body", plain_to, {}, {}, emoji, emoji + "\n" + long_line + emoji, emoji,
            emoji + "\n" + long_line + emoji, plain_read },
    };
    // Non-ASCII at every column of a line, so that soft breaks fall before each byte of it.
    for (int column = 60; column < 80; ++column) {
        // The nine bytes after the x's belong to three characters of 3, 2 and 4 bytes. Moving them
        // one column at a time from 60 to 79 shifts them across the 76-character limit, where a
        // break must not cut an =XX escape in two.
        auto body = std::string(static_cast<std::size_t>(column), 'x')
            + "\xE2\x82\xAC\xC3\xA9\xF0\x9F\x98\x80 tail";
        drafts.push_back({ "column", plain_to, {}, {}, "Column", body, "Column", body, plain_read });
    }
    drafts.push_back(
        { "names and lists", { "J\xC3\xB6rg M\xC3\xBCller <j@example.de>", "John Q. Public <jq@example.us>" },
            { "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E <taro@example.jp>" }, { "b@example.org" },
            "Names", "Body", "Names", "Body",
            json::array({ json::array({ "J\xC3\xB6rg M\xC3\xBCller", "j@example.de" }),
                json::array({ "John Q. Public", "jq@example.us" }) }) });
    // The CR and the LF each become a blank in a name or subject, so "Bcc:" stays inside that
    // field and starts no header. In the body the pair stays a line break.
    drafts.push_back({ "CR LF in every field", { "Ann\r\nBcc: evil@example.net <ann@example.org>" }, {}, {},
        "Hi\r\nBcc: evil@example.net", "Body\r\nBcc: evil@example.net", "Hi  Bcc: evil@example.net",
        "Body\nBcc: evil@example.net",
        json::array({ json::array({ "Ann  Bcc: evil@example.net", "ann@example.org" }) }) });

    json raws = json::array();
    for (const auto& draft : drafts)
        raws.push_back(build_plain_text_draft(draft.to, draft.cc, draft.bcc, draft.subject, draft.body));
    auto reports = strict_reports(raws);
    // The loop below pairs reports with drafts by index, so the counts have to agree before
    // anything is read.
    ASSERT_TRUE(reports.is_array() && reports.size() == drafts.size()) << reports.dump();

    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const auto& draft = drafts[i];
        const auto& report = reports[i];
        SCOPED_TRACE(draft.name + std::string(" ") + report.dump());
        EXPECT_EQ(report["defects"], json::array());
        EXPECT_TRUE(report["sevenBit"]);
        EXPECT_FALSE(report["bareLineEnds"]);
        // 76 characters is the longest line that quoted-printable allows.
        EXPECT_LE(report["longestLine"].get<int>(), 76);
        EXPECT_EQ(report["headers"]["Subject"]["text"], draft.read_subject);
        EXPECT_EQ(report["headers"]["To"]["addresses"], draft.read_to);
        EXPECT_EQ(report["headers"].contains("Cc"), !draft.cc.empty());
        // For the CR LF case this also shows that no Bcc header appeared, since its bcc list is
        // empty.
        EXPECT_EQ(report["headers"].contains("Bcc"), !draft.bcc.empty());
        ASSERT_EQ(report["parts"].size(), 1u);
        EXPECT_EQ(report["parts"][0]["type"], "text/plain");
        EXPECT_EQ(report["parts"][0]["encoding"], "quoted-printable");
        EXPECT_EQ(report["parts"][0]["text"], draft.read_body);
    }
    // The "names and lists" draft is the last but one, so a draft added after it means changing
    // this index.
    const auto& names = reports[reports.size() - 2]["headers"];
    EXPECT_EQ(names["Cc"]["addresses"],
        json::array(
            { json::array({ "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E", "taro@example.jp" }) }));
    EXPECT_EQ(names["Bcc"]["addresses"], json::array({ json::array({ "", "b@example.org" }) }));
}
