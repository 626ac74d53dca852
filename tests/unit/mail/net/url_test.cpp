/*
 * Checks that URLs in mail are read the way browsers read them. Both parsing tests go through
 * href_or_failure, which reduces a result to its serialised form or the word FAIL. A small fixed
 * table runs everywhere, while the long list of odd inputs has no expected values of its own and
 * is compared with what Node answers, if Node is installed. Another test looks at the separate
 * parts of a parsed URL.
 */
#include "mail/net/url.hpp"

#include "tests/support/node_answer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// FAIL is also what the Node script below returns when its URL constructor throws, so the two
// sides can be compared as plain strings.
std::string href_or_failure(std::string_view text)
{
    auto url = parse_url(text);
    return url ? url->href() : "FAIL";
}

// Inputs where browsers and naive parsers part ways; each one's reading is checked against Node's
// `new URL()` by the differential test below, so the table holds no hand-written expectation.
const std::vector<std::string> tricky_inputs = {
    "https:x.test",
    "https://@x.test",
    "HTTPS://X.test",
    "ht\ntps://x.test/a",
    "https:\\\\x.test\\p",
    "https:/x.test/",
    "https:///x.test",
    "  https://x.test/\x01",
    "\t https://x.test/a\r\nb ",
    "https://0x7f.1/",
    "https://2130706433/",
    "https://0/",
    "https://0x/",
    "https://1./",
    "https://1../",
    "https://1.2.3/",
    "https://1.256/",
    "https://4294967295/",
    "https://0x100000000/",
    "https://1.2.3.4.5/",
    "https://09.1/",
    "https://x.09/",
    "https://017.0.0.1/",
    "https://[::1]/",
    "https://[::ffff:127.0.0.1]/",
    "https://[::1.2.3.4]/",
    "https://[1:2::3]:8080/",
    "https://[1::]/",
    "https://[0:0:0:0:0:0:0:1]/",
    "https://[1:0:0:2:0:0:0:3]/",
    "https://[::1/",
    "https://[1:2:3:4:5:6:7:8:9]/",
    "https://a:b@x.test:443/./a/../b/%2e/c?q=\"x y\"#f g",
    "https://a b@x/",
    "https://a@b@x/",
    "https://a:b:c@x/",
    "https://:@x.test/",
    "https://user@/",
    "https://x.test:65536/",
    "https://x.test:0443/",
    "https://x.test:080/",
    "https://x.test:/",
    "https://x.test:8a/",
    "http://x.test:80/",
    "https://x test/",
    "https://x<test/",
    "https://x^y/",
    "https://x%25y/",
    "https://ex%41mple.test/",
    "https://a%zz.test/",
    "https://b\xC3\xBC"
    "cher.test/",
    "https://XN--BCHER-KVA.test/",
    "https://xn--/",
    "https://x..test./",
    "https://x.test.:8/",
    "https://x.test/a b<>\"`{}|^[]",
    "https://x.test/a\x7F"
    "b\xC3\xA9",
    "https://x.test/?a b<>\"`{}|'",
    "https://x.test/#a b<>\"`{}|",
    "https://x.test/%zz",
    "https://x/a/..",
    "https://x/a/.",
    "https://x/a/.%2E/b",
    "https://x/%2e%2E",
    "https://x.test/?q#f#g",
    "https://x.test\\\\y/",
    "https://",
    "https:",
    "https://:80/",
    "mailto:a@b.test?attach=/etc/passwd&subject=Hi#f",
    "mailto:A B@x?subject=a b",
    "mailto:a@b ?s",
    "mailto:a@b\x01",
    "mailto:",
    "MAILTO:a@b.test",
    "mailto:x@y#frag?x",
    "mailto:a@b?%61ttach=x&Subject=y&body=z",
    "javascript:alert(1)",
    "data:text/html,<b>x</b>",
    "file:///etc/passwd",
    "file://localhost/etc/passwd",
    "foo://h/p",
    "foo:/p",
    "ftp://x/",
    "1https://x/",
    "+a://x",
    "x.test",
    "//x.test/",
    "",
};

} // namespace

TEST(ParseUrl, ReadsTheFormsMailLinksUseLikeABrowserDoes)
{
    struct Case {
        const char* input;
        const char* href;
    };
    const Case cases[] = {
        { "https:x.test", "https://x.test/" },
        { "https://@x.test", "https://x.test/" },
        { "HTTPS://X.test", "https://x.test/" },
        { "ht\ntps://x.test/a", "https://x.test/a" },
        { "https:\\\\x.test\\p", "https://x.test/p" },
        { "https://0x7f.1/", "https://127.0.0.1/" },
        { "https://2130706433/", "https://127.0.0.1/" },
        { "https://[::ffff:127.0.0.1]/", "https://[::ffff:7f00:1]/" },
        { "https://a:b@x.test:443/./a/../b/%2e/c", "https://a:b@x.test/b/c" },
        { "mailto:a@b.test?attach=/etc/passwd#f", "mailto:a@b.test?attach=/etc/passwd#f" },
        { "https://x.test:65536/", "FAIL" },
        { "x.test", "FAIL" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(href_or_failure(c.input), c.href) << c.input;
}

TEST(ParseUrl, SplitsCredentialsHostAndPortAsTheyAreSerialised)
{
    // The last @ before the host ends the credentials, so the earlier one belongs to the password
    // and is stored as %40. The first colon separates name from password.
    auto url = parse_url("https://us er:p@ss@Example.TEST:8443/p?q#f");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->username, "us%20er");
    EXPECT_EQ(url->password, "p%40ss");
    EXPECT_EQ(url->host, "example.test");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->query, "q");
    EXPECT_EQ(url->fragment, "f");

    auto mail = parse_url("mailto:a@b.test?subject=Hi");
    ASSERT_TRUE(mail.has_value());
    EXPECT_TRUE(mail->has_opaque_path);
    EXPECT_FALSE(mail->host.has_value());
    EXPECT_EQ(mail->path, "a@b.test");
}

// Node's URL class (the WHATWG rules, as browsers apply them) is the oracle for every tricky input.
TEST(ParseUrl, AgreesWithNodeOnEveryTrickyInput)
{
    // The shell returns a nonzero status when it can't find node, and the test is then skipped
    // rather than failed.
    if (std::system("node --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "node is not installed";
    // The inputs travel as JSON in a file named by the script's first argument, so quotes, line
    // breaks and control characters need no shell escaping. JSON text is UTF-8, so an input added
    // to the list must be valid UTF-8. The try block is inside the map: one rejected URL gives one
    // FAIL and the others are still answered.
    auto expected
        = node_answer("const inputs = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
                      "console.log(JSON.stringify(inputs.map((s) => { try { return new URL(s).href; } "
                      "catch { return 'FAIL'; } })));\n",
            nlohmann::json(tricky_inputs));
    ASSERT_TRUE(expected.is_array()) << "node gave no answer";
    // Answers are matched to inputs by position, so the loop below relies on equal lengths.
    ASSERT_EQ(expected.size(), tricky_inputs.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < tricky_inputs.size(); ++i) {
        auto ours = href_or_failure(tricky_inputs[i]);
        if (ours != expected[i].get<std::string>()) {
            // A mismatch is recorded without ending the loop, so one run lists them all.
            ++mismatches;
            // dump() escapes control characters, which keeps inputs with line breaks readable in
            // the report.
            ADD_FAILURE() << nlohmann::json(tricky_inputs[i]).dump() << ": node " << expected[i]
                          << ", ours \"" << ours << "\"";
        }
    }
    std::printf("url differential: %zu inputs, %d mismatches with node\n", tricky_inputs.size(), mismatches);
}
