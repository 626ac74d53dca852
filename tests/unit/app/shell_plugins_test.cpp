/*
 * Drives ShellPlugins with page calls and checks the reply text, the links or folders opened and
 * the scripts queued for the page. A test goes through call(), which asks check_plugin_command for
 * the grant, splits the name into plugin and command, and turns the captured reply into text such
 * as `ok null`. The fixture's recording opener, script queue and restart counter show the side
 * effects. The folders come from one TestHome shared by the whole program, so a test that changed
 * its files would affect the others.
 */
#include "app/shell_plugins.hpp"

#include "app/config/permissions.hpp"
#include "app/event_hub.hpp"
#include "app/page_script_queue.hpp"
#include "app/plugin_table.hpp"
#include "platform/app_paths.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "tests/support/recording_link_opener.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// A home of its own for the whole test program, set before GLib first reads $HOME; the download
// folder is then <home>/Downloads.
struct TestHome {
    // The order matters: `home` is computed from `folder`, and `downloads` from `home`. The
    // canonical form has no symlinks in it, so it stays the same text when something resolves it
    // again.
    TempDir folder;
    fs::path home = fs::canonical(folder.path());
    fs::path downloads = home / "Downloads";

    TestHome()
    {
        fs::create_directories(downloads / "sub");
        // Shares its first letters with Downloads, so a check that compared path strings without
        // regard to the separator would let old.pdf through.
        fs::create_directories(home / "Downloads-old");
        std::ofstream(downloads / "report.pdf") << "pdf";
        // The name holds a space, a semicolon and a command substitution, which a shell would
        // split on or run if the path reached it unquoted.
        std::ofstream(downloads / "sub" / "a b;$(x).txt") << "x";
        std::ofstream(home / "Downloads-old" / "old.pdf") << "old";
        std::ofstream(home / "secret.txt") << "s";
        // Inside Downloads by name, but it leads to a file outside, so a check must look at the
        // target of the link and not at its place.
        fs::create_symlink(home / "secret.txt", downloads / "link-out");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1); // no user-dirs.dirs there
        unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no file manager: reveal falls back to the opener
    }
};

// Built on the first call and kept until the program ends, so the fixtures see the same folders
// and the environment is set once.
TestHome& test_home()
{
    static TestHome home;
    return home;
}

// What one page call was answered with. An empty `reply` means that the channel was not used,
// which describe() keeps apart from a reply of `ok null`.
struct Answer {
    std::optional<CommandReply> reply;
    std::string describe() const
    {
        if (!reply)
            return "unanswered";
        return (reply->ok ? "ok " : "error ") + reply->json;
    }
};

class ShellPluginsTest : public ::testing::Test {
protected:
    // The default program exists and can be executed, so a restart gets past its check; a subclass
    // passes another path to make that check fail.
    explicit ShellPluginsTest(std::filesystem::path binary = "/bin/true")
        : paths { test_home().home / "data", test_home().home / "bin" }
        , plugins({ events, opener, paths, { "Tallowmere", "0.1.24", "com.brambleworks.inbox", "2.50.6" },
              [this] { ++restarts; }, runtime, settings, queue, {}, std::move(binary) })
    { }

    // Runs one page call the way the router hands it over: permission check first.
    std::string call(const std::string& name, const std::string& payload_json, std::uint64_t page = 3)
    {
        // Shared with the reply closure because a command may answer after this function has
        // returned; a plain local captured by reference would be gone by then.
        auto answer = std::make_shared<Answer>();
        ReplyChannel reply([answer](CommandReply r) { answer->reply = std::move(r); });
        // EXPECT and not ASSERT, since ASSERT works only in a function that returns void. A
        // refused name is reported as a failure and the call goes on with an empty scope.
        auto scope = check_plugin_command(name, "main", PageOrigin::Local);
        EXPECT_TRUE(scope) << name;
        // For plugin:app|version the key is app|version and `bar` is 3, which gives the plugin app
        // and the command version.
        auto key = name.substr(std::string("plugin:").size());
        auto bar = key.find('|');
        plugins.handle(page,
            PluginCall { key.substr(0, bar), key.substr(bar + 1), nlohmann::json::parse(payload_json), reply,
                scope ? *scope : GrantScope {} });
        return answer->describe();
    }

    // Keep `plugins` last: it is built from the members above it, and as members are destroyed in
    // reverse order it is also gone before they are.
    Runtime runtime { 1, 1, 1 };
    Settings settings;
    PageScriptQueue queue { [] {} };
    EventHub events { queue };
    RecordingLinkOpener opener;
    AppPaths paths;
    int restarts = 0;
    ShellPlugins plugins;
};

TEST_F(ShellPluginsTest, AnswersEachGrantedShellCommandOrNamesWhyNot)
{
    const auto& home = test_home();
    struct Case {
        std::string name;
        std::string payload;
        std::string expected;
    };
    // Replies must match to the letter, error text included. Among the reveal cases,
    // sub/../../secret.txt climbs from sub to Downloads and on to the home folder, so it ends
    // outside although its text starts with the right folder. Downloads itself is refused as well.
    // missing.pdf gets a different message from the others, since its place is allowed and only
    // the file is absent.
    const Case cases[] = {
        { "plugin:app|version", "{}", R"(ok "0.1.24")" },
        { "plugin:app|name", "{}", R"(ok "Tallowmere")" },
        { "plugin:app|identifier", "{}", R"(ok "com.brambleworks.inbox")" },
        { "plugin:app|shell_version", "{}", R"(ok "2.50.6")" },
        { "plugin:app|bundle_type", "{}", "ok null" },
        { "plugin:path|resolve_directory", R"({"directory":7})", "ok \"" + home.downloads.string() + "\"" },
        { "plugin:path|resolve_directory", R"({"directory":21})", "ok \"" + home.home.string() + "\"" },
        { "plugin:path|resolve_directory", R"({"directory":14})",
            "ok \"" + (home.home / "data").string() + "\"" },
        { "plugin:path|resolve_directory", R"({"directory":11})",
            "ok \"" + (home.home / "bin").string() + "\"" },
        { "plugin:path|resolve_directory", R"({"directory":99})", R"(error "unknown path")" },
        { "plugin:path|resolve_directory", R"({"directory":"Download"})",
            R"(error "invalid args `directory` for command `resolve_directory`: invalid type: string \"Download\", expected u64")" },
        { "plugin:event|listen", R"({"event":"auth-complete"})",
            R"(error "invalid args `handler` for command `listen`: command listen missing required key handler")" },
        { "plugin:event|unlisten", R"({"event":"auth-complete","eventId":12345})", "ok null" },
        { "plugin:opener|open_url", R"({"url":"tel:+123"})", R"(error "Not allowed to open url tel:+123")" },
        { "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})",
            R"(error "Not allowed to open url file:///etc/passwd")" },
        { "plugin:opener|open_url", R"({"url":"https://a.example/","with":"firefox"})",
            R"(error "Not allowed to open url https://a.example/ with firefox")" },
        { "plugin:opener|reveal_item_in_dir", R"({"path":"/etc/passwd"})",
            R"(error "Not allowed to reveal /etc/passwd")" },
        { "plugin:opener|reveal_item_in_dir", "{\"path\":\"" + (home.downloads / "link-out").string() + "\"}",
            "error \"Not allowed to reveal " + (home.downloads / "link-out").string() + "\"" },
        { "plugin:opener|reveal_item_in_dir",
            "{\"path\":\"" + (home.downloads / "sub/../../secret.txt").string() + "\"}",
            "error \"Not allowed to reveal " + (home.downloads / "sub/../../secret.txt").string() + "\"" },
        { "plugin:opener|reveal_item_in_dir",
            "{\"path\":\"" + (home.home / "Downloads-old/old.pdf").string() + "\"}",
            "error \"Not allowed to reveal " + (home.home / "Downloads-old/old.pdf").string() + "\"" },
        { "plugin:opener|reveal_item_in_dir", "{\"path\":\"" + home.downloads.string() + "\"}",
            "error \"Not allowed to reveal " + home.downloads.string() + "\"" },
        { "plugin:opener|reveal_item_in_dir",
            "{\"path\":\"" + (home.downloads / "missing.pdf").string() + "\"}",
            "error \"Cannot reveal " + (home.downloads / "missing.pdf").string()
                + ": No such file or directory\"" },
        { "plugin:window|title", "{}", R"(error "plugin:window|title is not supported on this platform")" },
        { "plugin:event|emit", R"({"event":"auth-complete","payload":null})",
            R"(error "plugin:event|emit is not supported on this platform")" },
        { "plugin:image|from_path", R"({"path":"/etc/passwd"})",
            R"(error "plugin:image|from_path is not supported on this platform")" },
        { "plugin:resources|close", R"({"rid":1})", R"(error "No resource with id 1")" },
        { "plugin:app|register_listener", "{}",
            R"(error "plugin:app|register_listener is not supported on this platform")" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.name, c.payload), c.expected) << c.name << " " << c.payload;
    // No case may have reached the opener. front() is evaluated only if the expectation fails, and
    // then the list has an element.
    EXPECT_TRUE(opener.opened().empty()) << opener.opened().front();
}

// The opener gets the core's own serialisation of the link it checked, shell characters and all,
// as one argument.
TEST_F(ShellPluginsTest, OpensAdmittedLinksAsTheCoreReadsThem)
{
    // Each pair is the URL sent and the text the opener must receive. In the second, the host
    // becomes lower case, 443 goes because it is the default port of https, and the ./ segment
    // disappears.
    const std::pair<std::string, std::string> urls[] = {
        { "https://example.com/a%20b?q=1;$(touch${IFS}x)|cat&r=`id`#frag",
            "https://example.com/a%20b?q=1;$(touch${IFS}x)|cat&r=`id`#frag" },
        { "https://Example.COM:443/./x", "https://example.com/x" },
        { "http://example.com/", "http://example.com/" },
        { "mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi" },
    };
    std::vector<std::string> expected;
    for (const auto& [url, opened] : urls) {
        EXPECT_EQ(call("plugin:opener|open_url", nlohmann::json { { "url", url } }.dump()), "ok null") << url;
        expected.push_back(opened);
    }
    // Compares the whole list in order, so an extra or repeated opening fails too. It stands
    // before fail_with(), so the failing call below has no effect on it.
    EXPECT_EQ(opener.opened(), expected);

    opener.fail_with("xdg-open is missing");
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.com/"})"),
        R"(error "xdg-open is missing")");
}

TEST_F(ShellPluginsTest, OpensAMailtoLinkWithOnlyItsSubjectAndBody)
{
    // Some mail clients attach the local file that such a field names, so attach and attachment
    // are dropped. The subject and body keep their order and are joined without a gap.
    EXPECT_EQ(
        call("plugin:opener|open_url",
            R"({"url":"mailto:x@example.com?subject=hi&attach=/etc/passwd&attachment=file:///etc/passwd&body=b"})"),
        "ok null");
    EXPECT_EQ(opener.opened(), std::vector<std::string> { "mailto:x@example.com?subject=hi&body=b" });
}

TEST_F(ShellPluginsTest, RevealsADownloadByOpeningItsFolderWhenNoFileManagerAnswers)
{
    const auto& home = test_home();
    auto item = home.downloads / "sub" / "a b;$(x).txt";
    EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", nlohmann::json { { "path", item.string() } }.dump()),
        "ok null");
    EXPECT_EQ(call("plugin:opener|reveal_item_in_dir",
                  nlohmann::json { { "path", (home.downloads / "report.pdf").string() } }.dump()),
        "ok null");
    // The opener receives folders, not files: sub for the first item and Downloads for the second.
    EXPECT_EQ(opener.opened(),
        (std::vector<std::string> { (home.downloads / "sub").string(), home.downloads.string() }));
}

TEST_F(ShellPluginsTest, ListenRegistersTheHandlerOfTheCallingPage)
{
    // Page 9 differs from the default page 3, so the script below shows that the handler is tied
    // to the page that made the call.
    auto answer = call("plugin:event|listen", R"({"event":"auth-complete","handler":42})", 9);
    ASSERT_TRUE(answer.starts_with("ok ")) << answer;
    // Skips the three characters of "ok ", which leaves the bare id.
    auto event_id = std::stoull(answer.substr(3));

    events.emit("auth-complete", R"({"email":"a@example.com"})");
    // The script carries page 9, handler 42 and the id just answered. The payload goes in as a
    // JSON object, not as a quoted string.
    EXPECT_EQ(queue.take_pending(),
        "window.__TALLOWMERE__.runCallback(9,42,{\"event\":\"auth-complete\",\"id\":"
            + std::to_string(event_id) + ",\"payload\":{\"email\":\"a@example.com\"}});\n");

    EXPECT_EQ(call("plugin:event|unlisten",
                  nlohmann::json { { "event", "auth-complete" }, { "eventId", event_id } }.dump()),
        "ok null");
    events.emit("auth-complete", "null");
    // The first take_pending() emptied the queue, so text found here could come only from the
    // second emit.
    EXPECT_EQ(queue.take_pending(), "");
}

TEST_F(ShellPluginsTest, RestartAsksTheShellAndLeavesTheCallOpen)
{
    // The fixture's restart callback only counts, so the test process lives on and the call stays
    // without a reply.
    EXPECT_EQ(call("plugin:process|restart", "{}"), "unanswered");
    EXPECT_EQ(restarts, 1);
}

// The same fixture with a program path in a folder that TestHome does not create, so the check
// before a restart finds nothing to run.
class ShellPluginsWithoutProgramTest : public ShellPluginsTest {
protected:
    ShellPluginsWithoutProgramTest()
        : ShellPluginsTest(test_home().home / "gone" / "tallowmere")
    { }
};

TEST_F(ShellPluginsWithoutProgramTest, RestartRefusesWhileThePageRunsWhenTheProgramIsGone)
{
    EXPECT_EQ(call("plugin:process|restart", "{}"),
        "error \"Cannot restart: the program tallowmere is missing or not executable\"");
    // The refusal has to come before the callback is asked; a count of 1 would mean that the
    // restart went ahead in spite of the error.
    EXPECT_EQ(restarts, 0);
}

} // namespace
