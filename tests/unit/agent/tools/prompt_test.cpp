/*
 * Pins two text helpers through tables of input and exact output: rule_key, which folds spacing
 * and case, and build_worker_prompt, which sets a transcript and a request under fixed headings.
 */
#include "agent/tools/prompt.hpp"

#include <gtest/gtest.h>

TEST(RuleKey, JoinsWordsBySingleSpacesAndLowerCases)
{
    struct Case {
        const char* text;
        const char* key;
    };
    // U+00A0, U+3000 and U+2028 count as spaces just as tab and newline do: a run inside becomes
    // one space, and one at either end vanishes.
    const Case cases[] = {
        { "Be  brief", "be brief" },
        { "be brief", "be brief" },
        { "BE BRIEF", "be brief" },
        { "Be\u00A0brief", "be brief" },
        { "Be\u3000brief", "be brief" },
        { " \t Be\nbrief \u2028", "be brief" },
        { "ÉCOLE", "école" },
        { "", "" },
        { "\u3000 ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rule_key(c.text), c.key) << c.text;
}

TEST(WorkerPrompt, CarriesTheHistoryOrSaysThereIsNone)
{
    struct Case {
        const char* transcript;
        const char* expected;
    };
    // A transcript of nothing but spaces counts as empty, yet a real one goes in untrimmed: its
    // own final newline plus the two separators gives three in the last row.
    const Case cases[] = {
        { "User: hi", "Recent local chat history:\nUser: hi\n\nCurrent user request:\nhi" },
        { "", "Recent local chat history:\nNo prior messages.\n\nCurrent user request:\nhi" },
        { " \n\u3000", "Recent local chat history:\nNo prior messages.\n\nCurrent user request:\nhi" },
        { " User: hi\n", "Recent local chat history:\n User: hi\n\n\nCurrent user request:\nhi" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_worker_prompt(c.transcript, "hi"), c.expected) << c.transcript;
}
