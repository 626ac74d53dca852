// Which Codex program a turn starts, from an environment the test hands in.
#include "agent/providers/codex/app_server.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// Checks the order in which resolve_codex_executable tries its candidates: the two variables, then
// the home folder's places, then the bare name "codex". Each row creates its files in a new
// temporary folder and passes its variables through a lookup function, so the real environment
// plays no part.
struct LocatorCase {
    const char* name;
    // Variables, with "<dir>" standing for the test's folder.
    std::map<std::string, std::string> environment;
    // Files to create below the folder.
    std::vector<std::string> files;
    // The expected result, "<dir>" as above.
    std::string expected;
};

std::string expand(std::string text, const std::string& folder)
{
    // 5 is the length of "<dir>". The search goes on behind the inserted folder, so its text is
    // not scanned again.
    for (auto at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>", at + folder.size()))
        text.replace(at, 5, folder);
    return text;
}

TEST(CodexLocator, TakesTheFirstPresentCandidate)
{
    // Several rows hold a later candidate that is present, which shows that an unusable earlier
    // one is passed over and does not end the search. Being present is enough: a folder is
    // accepted, and the files are created without execute permission. The search path row also has
    // empty entries between its colons, which must not disturb the lookup.
    std::vector<LocatorCase> cases {
        { "a blank first variable gives way to the trimmed second",
            { { "TALLOWMERE_CODEX_PATH", "  \t" }, { "CODEX_PATH", " <dir>/bin/codex " } }, { "bin/codex" },
            "<dir>/bin/codex" },
        { "a first variable naming a missing file gives way",
            { { "TALLOWMERE_CODEX_PATH", "<dir>/missing/codex" }, { "CODEX_PATH", "<dir>/bin/codex" } },
            { "bin/codex" }, "<dir>/bin/codex" },
        { "a folder counts as present", { { "CODEX_PATH", "<dir>/bin" } }, { "bin/codex" }, "<dir>/bin" },
        { "a bare name found on the search path stays bare",
            { { "CODEX_PATH", "codex" }, { "PATH", ":<dir>/none::<dir>/bin" } }, { "bin/codex" }, "codex" },
        { "a bare name on no search path folder gives way",
            { { "TALLOWMERE_CODEX_PATH", "codex" }, { "PATH", "<dir>/none" },
                { "CODEX_PATH", "<dir>/bin/codex" } },
            { "bin/codex" }, "<dir>/bin/codex" },
        { "the home folder's local bin", { { "HOME", "<dir>/home" } }, { "home/.local/bin/codex" },
            "<dir>/home/.local/bin/codex" },
        { "the home folder's Codex.app comes before its local bin", { { "HOME", "<dir>/home" } },
            { "home/.local/bin/codex", "home/Applications/Codex.app/Contents/MacOS/codex" },
            "<dir>/home/Applications/Codex.app/Contents/MacOS/codex" },
        { "no home: its candidates are skipped", {}, { "home/.local/bin/codex" }, "codex" },
        { "a value that is not UTF-8 counts as unset",
            { { "TALLOWMERE_CODEX_PATH", "<dir>/bin/\xff" }, { "CODEX_PATH", "<dir>/bin/codex" } },
            { "bin/\xff", "bin/codex" }, "<dir>/bin/codex" },
        { "a home that is not UTF-8 counts as unset", { { "HOME", "<dir>/\xfehome" } },
            { "\xfehome/.local/bin/codex" }, "codex" },
        { "nothing present", { { "PATH", "<dir>/bin" }, { "HOME", "<dir>/home" } }, {}, "codex" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir temp;
        auto folder = temp.path().string();
        for (const auto& file : test.files) {
            // Opening a file for writing does not create its folders, so they have to be made
            // first.
            fs::create_directories((temp.path() / file).parent_path());
            std::ofstream(temp.path() / file) << "#!/bin/sh\n";
        }
        std::map<std::string, std::string> environment;
        for (const auto& [name, value] : test.environment)
            environment[name] = expand(value, folder);
        // An unset variable is reported as an empty string, so the resolver sees no difference
        // between unset and empty.
        auto lookup = [&environment](const char* name) {
            auto found = environment.find(name);
            return found == environment.end() ? std::string() : found->second;
        };
        // The expected path gets the same folder filled in, because the temporary folder changes
        // with each row.
        EXPECT_EQ(resolve_codex_executable(lookup), expand(test.expected, folder));
    }
}

}
