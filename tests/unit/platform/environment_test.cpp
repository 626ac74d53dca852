/*
 * Checks reading environment variables, splitting a search path, and which environment started
 * programs receive. The last test changes variables for this process only, then expects the user's
 * values both in the computed child environment and in what a real child prints.
 */
#include "platform/environment.hpp"
#include "tests/unit/platform/child_output.hpp"
#include "tests/unit/platform/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <sstream>

namespace {

// The entries among `entries` whose name starts with `prefix`, sorted, one a line.
std::string entries_named(std::vector<std::string> entries, std::string_view prefix)
{
    // Leaves out the rest of the environment, which differs between machines; sorting makes the
    // order irrelevant.
    std::erase_if(entries, [&](const std::string& entry) { return !entry.starts_with(prefix); });
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& entry : entries)
        text += entry + "\n";
    return text;
}

std::vector<std::string> started_program_environment()
{
    ChildSpec spec { "/usr/bin/env" };
    spec.stdin_to = ChildStream::Null;
    auto child = ChildProcess::spawn(spec);
    if (!child)
        return { "error: " + child.error().message };
    // env prints one entry a line, so a value holding a newline would be split in two here.
    std::istringstream lines(read_until_closed(child->stdout_pipe()));
    (void)child->wait_for_exit();
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);)
        entries.push_back(line);
    return entries;
}

} // namespace

TEST(EnvironmentValue, TellsAnEmptyVariableFromAnUnsetOne)
{
    {
        ScopedEnv set("TALLOWMERE_ENVIRONMENT_TEST", "a value");
        EXPECT_EQ(environment_value("TALLOWMERE_ENVIRONMENT_TEST"), "a value");
    }
    {
        ScopedEnv empty("TALLOWMERE_ENVIRONMENT_TEST", "");
        EXPECT_EQ(environment_value("TALLOWMERE_ENVIRONMENT_TEST"), "");
    }
    ScopedEnv unset("TALLOWMERE_ENVIRONMENT_TEST", std::nullopt);
    EXPECT_EQ(environment_value("TALLOWMERE_ENVIRONMENT_TEST"), std::nullopt);
}

TEST(SearchPathFolders, KeepsEveryPieceInOrderEmptyOnesIncluded)
{
    using Folders = std::vector<std::string_view>;
    EXPECT_EQ(search_path_folders("/usr/bin:/bin"), (Folders { "/usr/bin", "/bin" }));
    // Two colons at the end give two empty pieces, so nothing is merged or trimmed: three colons
    // make four pieces.
    EXPECT_EQ(search_path_folders(":/bin::"), (Folders { "", "/bin", "", "" }));
    EXPECT_EQ(search_path_folders(""), (Folders { "" }));
}

TEST(ChildEnvironment, GivesStartedProgramsTheUsersValuesOfWhatTheProgramSetForItself)
{
    struct Case {
        const char* name;
        std::optional<std::string> users;
        std::vector<std::string> program_sets; // in order
    };
    // A variable the user never set must be absent from the child, while one set to "" must arrive
    // as "NAME=". In the last row the child gets "mine", neither "first" nor "second".
    const Case cases[] = {
        { "TALLOWMERE_OWN_TEST_UNSET", std::nullopt, { "ours" } },
        { "TALLOWMERE_OWN_TEST_SET", "mine", { "mine:ours" } },
        { "TALLOWMERE_OWN_TEST_EMPTY", "", { "ours" } },
        // A second change does not take the first one for the user's value.
        { "TALLOWMERE_OWN_TEST_TWICE", "mine", { "first", "second" } },
    };
    // A deque builds each guard in place and does not move the earlier ones as it grows.
    std::deque<ScopedEnv> users; // the user's values, put back at the end
    users.emplace_back("TALLOWMERE_OWN_TEST_UNTOUCHED", "kept");
    std::vector<std::string> expected_entries { "TALLOWMERE_OWN_TEST_UNTOUCHED=kept" };
    for (const auto& c : cases) {
        // The user's value has to be in place before the first set_for_this_program call, which is
        // the point where it can still be seen.
        users.emplace_back(c.name, c.users);
        for (const auto& value : c.program_sets)
            set_for_this_program(c.name, value);
        EXPECT_EQ(environment_value(c.name), c.program_sets.back()) << "this process sees its own " << c.name;
        if (c.users)
            expected_entries.push_back(std::string(c.name) + "=" + *c.users);
    }
    // The empty prefix matches every entry, so this only sorts and joins them as the two results
    // below are.
    auto expected = entries_named(expected_entries, "");

    EXPECT_EQ(entries_named(child_environment(), "TALLOWMERE_OWN_TEST_"), expected);
    EXPECT_EQ(entries_named(started_program_environment(), "TALLOWMERE_OWN_TEST_"), expected);
}
