/*
 * Follows an offered update from the check through download, verification and the swap of the
 * install directory. Most tests build an Offer, start a fixture on its server, copy the origin
 * back into the offer, get an id from checked_rid() and then install with that id. Refusals are
 * judged by the error text and usually also by comparing describe_tree() before and after and
 * looking for leftover temporary directories. Message order is read from the script queue, which
 * holds the check's reply as well.
 */
#include "tests/unit/app/updater/update_fixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

namespace {

using namespace update_test;
using namespace std::chrono_literals;

// A server offering 0.1.25 with the given manifest; the package answers come from `server.package`.
struct Offer {
    UpdateServer server;
    Manifest manifest;
    std::string origin;

    // The manifest is built anew for each request, so a test may change `manifest` or `origin`
    // until the check is made. The lambda keeps `this`, so an Offer must stay where it was
    // constructed and outlive the fixture.
    Offer()
    {
        server.manifest = [this](const ScriptedRequest&) {
            ScriptedAnswer answer;
            answer.body = manifest_json(origin, manifest);
            return answer;
        };
    }
};

// Runs a check and returns the id under which the update was offered. If the answer is null or an
// error, the result is 0 and the test goes on, with a failure recorded only for the error.
std::uint64_t checked_rid(UpdateFixture& fixture)
{
    auto outcome = fixture.check();
    EXPECT_TRUE(outcome.ok) << outcome.json;
    auto json = nlohmann::json::parse(outcome.json);
    return json.is_object() ? json.at("rid").get<std::uint64_t>() : 0;
}

// A success becomes "ok", so a comparison with an expected error fails with a readable text
// instead of trying to read a message that is not there.
std::string error_text(const Outcome& outcome)
{
    return outcome.ok ? "ok" : nlohmann::json::parse(outcome.json).get<std::string>();
}

// Reads the channel messages: the announced length (or none), the sum of the pieces, and the order.
struct Progress {
    std::string started; // the Started message as sent
    std::uint64_t received = 0;
    std::vector<std::string> order; // "Started", "Progress", "Finished", "reply ..."
};

Progress read_progress(const std::vector<std::string>& messages)
{
    Progress progress;
    for (const auto& message : messages) {
        if (message.starts_with("reply ")) {
            // The search starts at index 6, just after "reply ", so it finds the space that
            // follows the status: "reply ok null" is cut at index 8 and gives "reply ok".
            progress.order.push_back(message.substr(0, message.find(' ', 6)));
            continue;
        }
        auto json = nlohmann::json::parse(message);
        auto event = json.at("event").get<std::string>();
        // A run of equal events is stored once, because the number of pieces a download arrives in
        // is not fixed. The byte counts of all the pieces are still added up below.
        if (progress.order.empty() || progress.order.back() != event)
            progress.order.push_back(event);
        if (event == "Started")
            progress.started = message;
        if (event == "Progress")
            progress.received += json.at("data").at("chunkLength").get<std::uint64_t>();
    }
    return progress;
}

TEST(UpdateInstall, StreamsProgressInOrderThenSwapsInTheNewTreeAndKeepsTheOldBeside)
{
    Offer offer;
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto package_size = package_file("good.tar.gz").size();

    auto outcome = fixture.download_and_install(checked_rid(fixture));
    ASSERT_TRUE(outcome.ok) << outcome.json;

    auto progress = read_progress(fixture.page_messages());
    EXPECT_EQ(progress.started,
        R"({"event":"Started","data":{"contentLength":)" + std::to_string(package_size) + "}}");
    EXPECT_EQ(progress.received, package_size);
    // The first "reply ok" belongs to the check, since nothing empties the queue between the two
    // calls. The last one has to come after "Finished".
    EXPECT_EQ(progress.order,
        (std::vector<std::string> { "reply ok", "Started", "Progress", "Finished", "reply ok" }));
    EXPECT_NE(read_file(fixture.install_dir() / "tallowmere").find("echo 0.1.25"), std::string::npos);
    EXPECT_TRUE(fs::exists(fixture.install_dir() / "_up_" / "padding.bin"));
    auto left = update_leftovers(fixture.lib_dir());
    // Exactly one entry may remain, the old tree. A second one would mean that a temporary
    // directory of the download or the unpacking was left behind.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".tallowmere-old-")) << left[0];
    EXPECT_NE(read_file(fixture.lib_dir() / left[0] / "tallowmere").find("echo 0.1.24"), std::string::npos);
    // Other users must still be able to read and enter the new directory; one made by mkdtemp, for
    // instance, would start out as 0700.
    EXPECT_EQ(fs::status(fixture.install_dir()).permissions(), fs::perms(0755));
}

TEST(UpdateInstall, AnnouncesNoLengthForAChunkedAnswer)
{
    Offer offer;
    offer.server.package = [](const ScriptedRequest&) {
        ScriptedAnswer answer;
        answer.body = package_file("good.tar.gz");
        // A chunked body carries no Content-Length, so "Started" must come with an empty data
        // object while the received bytes still add up to the full package.
        answer.body_kind = ScriptedAnswer::Body::Chunked;
        return answer;
    };
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto outcome = fixture.download_and_install(checked_rid(fixture));
    ASSERT_TRUE(outcome.ok) << outcome.json;
    auto progress = read_progress(fixture.page_messages());
    EXPECT_EQ(progress.started, R"({"event":"Started","data":{}})");
    EXPECT_EQ(progress.received, package_file("good.tar.gz").size());
}

TEST(UpdateInstall, AnEmptyPackageStartsAndFinishesThenFailsItsSignature)
{
    Offer offer;
    // The default answer has an empty body. Its length is known to be 0, so it is announced,
    // unlike in the chunked case, and no "Progress" follows because there are no bytes to report.
    offer.server.package = [](const ScriptedRequest&) { return ScriptedAnswer {}; };
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto before = describe_tree(fixture.install_dir());
    auto outcome = fixture.download_and_install(checked_rid(fixture));
    EXPECT_EQ(error_text(outcome), "The update's signature does not match the package");
    auto progress = read_progress(fixture.page_messages());
    EXPECT_EQ(progress.started, R"({"event":"Started","data":{"contentLength":0}})");
    EXPECT_EQ(
        progress.order, (std::vector<std::string> { "reply ok", "Started", "Finished", "reply error" }));
    EXPECT_EQ(describe_tree(fixture.install_dir()), before);
    EXPECT_TRUE(update_leftovers(fixture.lib_dir()).empty());
}

TEST(UpdateInstall, ACutDownloadFailsAndLeavesNoTemporaryFile)
{
    Offer offer;
    offer.server.package = [](const ScriptedRequest&) {
        ScriptedAnswer answer;
        auto whole = package_file("good.tar.gz");
        // Sends the first 100,000 bytes but announces the full size, so the connection ends early.
        // good.tar.gz must be larger than that, or nothing would be cut off.
        answer.body = whole.substr(0, 100'000);
        answer.announced_length = whole.size();
        return answer;
    };
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto before = describe_tree(fixture.install_dir());
    auto outcome = fixture.download_and_install(checked_rid(fixture));
    EXPECT_TRUE(error_text(outcome).starts_with("Update download failed: ")) << error_text(outcome);
    EXPECT_EQ(describe_tree(fixture.install_dir()), before);
    EXPECT_TRUE(update_leftovers(fixture.lib_dir()).empty());
}

struct RefusedCase {
    std::string name;
    std::string package; // the file served
    std::string signature; // the .minisig named in the manifest
    // Gets the file's bytes and returns the ones to serve. With null the file is served as it is.
    std::function<std::string(std::string)> change_package = nullptr;
    std::string expected;
};

class UpdateVerifyTest : public ::testing::TestWithParam<RefusedCase> { };

TEST_P(UpdateVerifyTest, RefusesAndLeavesTheInstallByteForByte)
{
    const auto& c = GetParam();
    Offer offer;
    offer.manifest.signature_file = c.signature;
    offer.manifest.package_path = "/pkg/" + c.package;
    offer.server.package = [&c](const ScriptedRequest&) {
        ScriptedAnswer answer;
        answer.body = package_file(c.package);
        if (c.change_package)
            answer.body = c.change_package(answer.body);
        return answer;
    };
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    // Taken after the fixture has copied the stub install and before the update starts, so a
    // difference later can only come from the update.
    auto before = describe_tree(fixture.install_dir());
    auto outcome = fixture.download_and_install(checked_rid(fixture));
    EXPECT_EQ(error_text(outcome), c.expected);
    EXPECT_EQ(describe_tree(fixture.install_dir()), before);
    EXPECT_TRUE(update_leftovers(fixture.lib_dir()).empty());
}

// The cases from older_version_comment to legacy_signature serve the same good package and vary
// only the signature. symlink_inside and no_program each name a signature of their own, so that
// the refusal comes from what the package contains and not from the signature check.
INSTANTIATE_TEST_SUITE_P(Packages, UpdateVerifyTest,
    ::testing::Values(RefusedCase { "flipped_byte", "good.tar.gz", "good.minisig",
                          [](std::string bytes) {
                              // Flips the lowest bit of the middle byte. The size stays the same,
                              // so the download itself completes and the signature has to catch
                              // the change.
                              bytes[bytes.size() / 2] ^= 0x01;
                              return bytes;
                          },
                          "The update's signature does not match the package" },
        RefusedCase { "older_version_comment", "good.tar.gz", "old-version.minisig", nullptr,
            "The update's signature is for a different version" },
        RefusedCase { "other_key", "good.tar.gz", "other-key.minisig", nullptr,
            "The update is signed with a different key" },
        RefusedCase { "legacy_signature", "good.tar.gz", "legacy.minisig", nullptr,
            "The update is signed in the legacy form, which is not accepted" },
        RefusedCase { "symlink_inside", "symlink.tar.gz", "symlink.minisig", nullptr,
            "The update package holds something other than files and folders: passwd" },
        RefusedCase { "no_program", "no-program.tar.gz", "no-program.minisig", nullptr,
            "The update package has no program in it" }),
    [](const auto& info) { return info.param.name; });

TEST(UpdateVerify, AnEditedTrustedCommentFailsTheGlobalSignature)
{
    Offer offer;
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    // The manifest's signature is built from good.minisig with one letter of the comment changed.
    auto signature = package_file("good.minisig");
    auto at = signature.find("trusted comment: tallowmere");
    // The offset skips "trusted comment: t", so the second letter changes and the name reads
    // "tTllowmere". In minisign a second, global signature covers this comment, while the
    // signature of the package itself still holds.
    signature[at + std::string("trusted comment: t").size()] = 'T';
    // Replaces the answer set by Offer. This works after the fixture is built because the handler
    // looks up `manifest` at each request, and no request has been made yet.
    offer.server.manifest = [&](const ScriptedRequest&) {
        auto json = nlohmann::json::parse(manifest_json(offer.origin, Manifest {}));
        json["signature"]
            = base64_encode({ reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size() });
        ScriptedAnswer answer;
        answer.body = json.dump();
        return answer;
    };
    auto before = describe_tree(fixture.install_dir());
    auto outcome = fixture.download_and_install(checked_rid(fixture));
    EXPECT_EQ(error_text(outcome), "The update signature's trusted comment does not match its signature");
    EXPECT_EQ(describe_tree(fixture.install_dir()), before);
    EXPECT_TRUE(update_leftovers(fixture.lib_dir()).empty());
}

TEST(UpdateLifecycle, ARetryWithTheSameIdSucceedsAfterAFailure)
{
    Offer offer;
    std::atomic<int> served = 0;
    offer.server.package = [&served](const ScriptedRequest&) {
        ScriptedAnswer answer;
        answer.body = package_file("good.tar.gz");
        // The first download gets a flipped bit in byte 10 and later ones the intact file. The
        // counter is atomic because the handler runs on the server's side while the test waits.
        if (served++ == 0)
            answer.body[10] ^= 0x01;
        return answer;
    };
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto rid = checked_rid(fixture);
    // The failed attempt must not use up the id: the next call passes the same one without a new
    // check.
    EXPECT_FALSE(fixture.download_and_install(rid).ok);
    auto outcome = fixture.download_and_install(rid);
    EXPECT_TRUE(outcome.ok) << outcome.json;
    EXPECT_NE(read_file(fixture.install_dir() / "tallowmere").find("echo 0.1.25"), std::string::npos);
}

TEST(UpdateLifecycle, AnIdIsRefusedAfterCloseAndFromAnotherPageLoad)
{
    Offer offer;
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto rid = checked_rid(fixture);

    // The id was handed out to page 3, so page 4 must get the same answer as for an id that does
    // not exist.
    fixture.page = 4; // the page was loaded again
    EXPECT_EQ(error_text(fixture.download_and_install(rid)), "No update with id " + std::to_string(rid));
    // Back to the page that owns the id, so that the close below applies to it and the last
    // refusal is due to the close alone.
    fixture.page = 3;

    auto [channel, closed] = fixture.reply();
    fixture.plugin().close(fixture.page, rid, channel);
    EXPECT_TRUE(UpdateFixture::wait(closed).ok);
    EXPECT_EQ(error_text(fixture.download_and_install(rid)), "No update with id " + std::to_string(rid));
}

TEST(UpdateLifecycle, ASecondInstallWhileOneRunsIsRefused)
{
    Offer offer;
    std::promise<void> release;
    // A shared future can be copied into the handler and waited on by more than one request. The
    // package answer is held back until release.set_value(), so the first install cannot finish
    // before then.
    auto released = release.get_future().share();
    offer.server.package = [released](const ScriptedRequest&) {
        released.wait();
        ScriptedAnswer answer;
        answer.body = package_file("good.tar.gz");
        return answer;
    };
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto rid = checked_rid(fixture);

    auto [first_channel, first] = fixture.reply();
    fixture.plugin().download_and_install(fixture.page, rid, "__CHANNEL__:7", first_channel);
    // This must stay an EXPECT: an ASSERT would leave the test on failure and destroy the fixture
    // while the server's handler may still be waiting for the release.
    EXPECT_EQ(error_text(fixture.download_and_install(rid)), "An update is already being installed");
    release.set_value();
    auto outcome = UpdateFixture::wait(first);
    EXPECT_TRUE(outcome.ok) << outcome.json;
}

TEST(UpdateLifecycle, DownloadKeepsTheVerifiedPackageForInstall)
{
    Offer offer;
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto rid = checked_rid(fixture);

    auto [install_channel, early] = fixture.reply();
    // Installing before any download is refused, but the id stays usable for the download that
    // follows.
    fixture.plugin().install(fixture.page, rid, install_channel);
    EXPECT_EQ(error_text(UpdateFixture::wait(early)), "The update has not been downloaded yet");

    auto [download_channel, downloaded] = fixture.reply();
    fixture.plugin().download(fixture.page, rid, "__CHANNEL__:7", download_channel);
    ASSERT_TRUE(UpdateFixture::wait(downloaded).ok);
    // Downloading alone leaves the installed program at 0.1.24; the tree is swapped only by
    // install().
    EXPECT_NE(read_file(fixture.install_dir() / "tallowmere").find("echo 0.1.24"), std::string::npos);

    auto [channel, installed] = fixture.reply();
    fixture.plugin().install(fixture.page, rid, channel);
    auto outcome = UpdateFixture::wait(installed);
    EXPECT_TRUE(outcome.ok) << outcome.json;
    EXPECT_NE(read_file(fixture.install_dir() / "tallowmere").find("echo 0.1.25"), std::string::npos);
}

TEST(UpdateLifecycle, RefusesToTouchADirectoryWithoutTheInstallMarker)
{
    Offer offer;
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    // Removed before the snapshot is taken, since the missing file would otherwise show up as a
    // difference. The check still succeeds without the marker; the refusal comes when installing.
    fs::remove(fixture.install_dir() / ".tallowmere-install");
    auto before = describe_tree(fixture.install_dir());
    EXPECT_EQ(error_text(fixture.download_and_install(checked_rid(fixture))),
        "Updates can only be installed into an installed copy of Tallowmere");
    EXPECT_EQ(describe_tree(fixture.install_dir()), before);
}

} // namespace

namespace {

TEST(UpdateInstall, ARedirectToPlainHttpIsNotFollowed)
{
    Offer offer;
    offer.server.package = [&offer](const ScriptedRequest&) {
        ScriptedAnswer answer;
        answer.status = 302;
        auto plain = offer.origin;
        // Only the scheme changes: the five characters "https" become "http", and the host and
        // port stay. `plain` is a copy, so the origin used for the manifest is not altered.
        answer.headers = { { "Location", plain.replace(0, 5, "http") + "/pkg/good.tar.gz" } };
        return answer;
    };
    UpdateFixture fixture(offer.server.handler());
    offer.origin = fixture.origin();
    auto before = describe_tree(fixture.install_dir());
    auto outcome = fixture.download_and_install(checked_rid(fixture));
    EXPECT_TRUE(error_text(outcome).starts_with("Update download failed: ")) << error_text(outcome);
    EXPECT_EQ(describe_tree(fixture.install_dir()), before);
    EXPECT_TRUE(update_leftovers(fixture.lib_dir()).empty());
}

} // namespace
