/*
 * Fetches images from a local fake server through the mail code and checks what comes back, what
 * it costs and when the fetch gives up. The fixture turns each outcome into one string, so most
 * tests compare text, while the fake's request list and byte counter show what really went over
 * the network. Separate tests cover the choice of mime type, the options shared by mail fetches
 * and the in-memory cache. The cached fetch at the end joins both halves: a success is kept under
 * a random src, a failure is not kept.
 */
#include "commands/reply.hpp"
#include "mail/mail_fetch.hpp"
#include "mail/remote_image.hpp"
#include "mail/remote_image_cache.hpp"
#include "tests/fakes/fake_images.hpp"
#include "tests/fakes/tarpit_server.hpp"
#include "tests/unit/mail/mail_test_app.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <future>

using namespace std::string_literals;

namespace {

struct FetchTest : ::testing::Test {
    MailTestApp t;
    FakeImages images;

    // The fake servers run on this machine, so the loopback permission has to be on before the
    // first fetch; the options test further down uses default settings and shows that a private
    // address is refused.
    FetchTest() { t.settings.test_allow_loopback = true; }

    std::string url(const std::string& path) const { return images.origin() + path; }

    // "mime:bytes" or "error: message".
    std::string fetch(const std::string& full_url)
    {
        auto image = t.run(fetch_remote_image(t.handle, full_url));
        if (!image)
            return "error: " + image.error().message;
        return image->mime_type + ":" + image->bytes;
    }
};

} // namespace

TEST_F(FetchTest, OnlyLowerCaseHttpAndHttpsUrlsAreFetched)
{
    // The scheme is matched exactly at the start of the URL, so upper case, a leading space and a
    // URL without a scheme are refused too.
    for (std::string bad : { "HTTP://127.0.0.1/png", " http://127.0.0.1/png", "data:image/png;base64,iVBO",
             "file:///etc/passwd", "//127.0.0.1/png", "ftp://127.0.0.1/png", "" })
        EXPECT_EQ(fetch(bad), "error: unsupported url scheme") << bad;
    // The refusal comes before any connection: the fake has seen no request.
    EXPECT_TRUE(images.requests().empty());
    EXPECT_EQ(fetch(url("/png")), "image/png:" + FakeImages::png_bytes());
}

TEST_F(FetchTest, SendsTheBrowserLikeUserAgentAndNothingElseOfItsOwn)
{
    ASSERT_EQ(fetch(url("/png")).substr(0, 10), "image/png:");
    auto requests = images.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"),
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Tallowmere/1.0");
    // Asking for an encoding would invite a compressed body, and then the first bytes and the size
    // counted would not be those of the image.
    EXPECT_FALSE(requests[0].has_header("Accept-Encoding"));
    EXPECT_FALSE(requests[0].has_header("Cookie"));
}

TEST_F(FetchTest, AnswersOutside2xxFailWithTheirCode)
{
    // 204 - 4 is 200, the one success in the list: it gets past the status check and fails later
    // because its body is no image. 304 counts as a failure here, not as an answer from a cache.
    for (int status : { 304, 403, 404, 500, 204 - 4 })
        EXPECT_EQ(fetch(url("/status/" + std::to_string(status))),
            status == 200 ? "error: not an image" : "error: http " + std::to_string(status));
}

TEST_F(FetchTest, RedirectsAreFollowedUpToFiveHops)
{
    EXPECT_EQ(fetch(url("/redirect?to=" + url("/png"))).substr(0, 10), "image/png:");
    std::string chain = url("/png");
    // Each pass wraps the URL in one more redirect, so /png ends up behind six hops, one more than
    // allowed.
    for (int i = 0; i < 6; ++i)
        chain = url("/redirect?to=" + chain);
    EXPECT_EQ(fetch(chain).substr(0, 7), "error: ");
}

TEST_F(FetchTest, TheSizeCapHoldsForAnnouncedAndForStreamedBodies)
{
    std::string exact(max_remote_image_bytes, '\0');
    // The 33 bytes are the 8-byte PNG signature and the 25-byte IHDR chunk, enough to tell the
    // type and the pixel size. The zeros after them fill the body up to the cap.
    exact.replace(0, 33, FakeImages::png_bytes().substr(0, 33)); // a 1×1 PNG's header
    // A body of exactly the cap is accepted. The type says nothing useful, so image/png has to
    // come from the signature.
    images.serve("/len-exact", { 200, { { "Content-Type", "application/octet-stream" } }, exact });
    // The announced length is one byte over the cap, so the fetch can refuse it from the headers.
    images.serve("/len-over",
        { 200, { { "Content-Type", "image/png" } }, "", ScriptedAnswer::Body::Fixed,
            max_remote_image_bytes + 1 });
    images.serve("/chunked-exact", { 200, {}, exact, ScriptedAnswer::Body::Chunked });

    EXPECT_EQ(fetch(url("/len-exact")), "image/png:" + exact);
    EXPECT_EQ(fetch(url("/chunked-exact")), "image/png:" + exact);

    // The fake's counter runs on over all its answers, so each check compares it with a value
    // taken just before the fetch.
    auto sent_before = images.server().body_bytes_sent();
    EXPECT_EQ(fetch(url("/len-over")), "error: image too large");
    EXPECT_EQ(images.server().body_bytes_sent(), sent_before) << "the body of an announced oversize was read";

    // The byte bound below shows the fetch stopped at the cap; a wall-clock bound would only measure
    // how busy the machine is.
    sent_before = images.server().body_bytes_sent();
    // A chunked body announces no length, so here the bytes have to be counted as they arrive.
    EXPECT_EQ(fetch(url("/chunked-endless")), "error: image too large");
    auto sent = images.server().body_bytes_sent() - sent_before;
    std::printf("endless body: %zu bytes sent by the fake before the fetch gave up (cap %zu)\n", sent,
        max_remote_image_bytes);
    // The fake counts what it wrote, which includes what the kernel buffered and the client never read.
    EXPECT_LE(sent, max_remote_image_bytes + 8u * 1024 * 1024);
}

TEST_F(FetchTest, TheBodyArrivesByteForByte)
{
    std::string large(1'000'003, '\0');
    // Seven times the index alone repeats every 256 bytes, and two swapped 4096-byte blocks would
    // look the same. The i / 251 term differs by 16 or 17 over that distance, so the swap would
    // show.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + i / 251);
    // The header lets the pixel size be read. The declared image/jpeg still wins over the PNG
    // signature in the reported type.
    large.replace(0, 33, FakeImages::png_bytes().substr(0, 33));
    images.serve(
        "/large", { 200, { { "Content-Type", "image/jpeg" } }, large, ScriptedAnswer::Body::Chunked });
    EXPECT_EQ(fetch(url("/large")), "image/jpeg:" + large);
    // An SVG has no bitmap header, yet it must not fail as an image of unreadable size.
    images.serve("/svg", { 200, { { "Content-Type", "image/svg+xml" } }, "<?xml version=\"1.0\"?><svg/>" });
    EXPECT_EQ(fetch(url("/svg")), "image/svg+xml:<?xml version=\"1.0\"?><svg/>");
}

TEST_F(FetchTest, TheMimeTypeComesFromAnImageContentTypeElseFromTheFirstBytes)
{
    const std::string png = FakeImages::png_bytes();
    struct Case {
        std::string content_type;
        std::string body;
        std::string mime; // "" is "not an image"
    };
    // A declared image type is cut at the semicolon, trimmed and lower-cased, and then wins
    // without a look at the body. Otherwise the first bytes decide: PNG needs its full 8-byte
    // signature, JPEG three bytes, and RIFF must be followed by WEBP at offset 8. An SVG is
    // recognised only by a lower-case <svg at the very start. The s suffix on the RIFF strings
    // keeps the zero bytes, where a plain literal would end.
    const Case cases[] = {
        { "image/svg+xml; charset=utf-8", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml" },
        { "Image/PNG; charset=binary", "x", "image/png" },
        { " \timage/webp\t ;q=1", "x", "image/webp" },
        { "application/octet-stream", png, "image/png" },
        { "text/html", "<html><body>hi</body></html>", "" },
        { "", "<?xml version=\"1.0\"?><svg/>", "" },
        { "", " <svg/>", "" },
        { "", "<SVG/>", "" },
        { "", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml" },
        { "", "RIFF\x24\x00\x00\x00WAVEfmt "s, "" },
        { "", "RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp" },
        { "", "RIFF\x24\x00\x00\x00WEB"s, "" },
        { "", "\xFF\xD8\xFF\xE0", "image/jpeg" },
        { "", "\xFF\xD8", "" },
        { "", "GIF87a..", "image/gif" },
        { "", "GIF89a..", "image/gif" },
        { "", "GIF88a..", "" },
        { "", "BM....", "image/bmp" },
        { "", png.substr(0, 7), "" },
        { "image/p\xC3\xA9ng", "\xFF\xD8\xFF", "image/jpeg" },
        { "image/png\x01", "BM", "image/bmp" },
        { "image/gif", "", "image/gif" },
        // Only a plain type name passes; anything that could end the page's data: URL or CSS
        // string falls back to the body's first bytes.
        { "image/x\"),url(https://t/x", png, "image/png" },
        { "image/x\"),url(https://t/x", "<html>", "" },
        { "image/x y", "GIF89a..", "image/gif" },
        { "image/", "BM....", "image/bmp" },
        { "image/vnd.microsoft.icon", "x", "image/vnd.microsoft.icon" },
        { "image/x-icon", "x", "image/x-icon" },
        { "image/svg+xml", "x", "image/svg+xml" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(remote_image_mime_type(c.content_type, c.body), c.mime)
            << c.content_type << " | " << c.body;

    // The same rule seen through a whole fetch: an empty mime type becomes the error "not an
    // image".
    images.serve("/html", { 200, { { "Content-Type", "text/html" } }, "<html></html>" });
    EXPECT_EQ(fetch(url("/html")), "error: not an image");
    images.serve("/octet", { 200, { { "Content-Type", "application/octet-stream" } }, png });
    EXPECT_EQ(fetch(url("/octet")), "image/png:" + png);
}

namespace {

// Builds a PNG header that claims the given size. Width is at offset 16 and height at 20, both
// with the highest byte first, so 4096 becomes 00 00 10 00. The chunk's checksum is not updated,
// so these images work only as long as the size reader doesn't verify it.
std::string png_of(std::uint32_t width, std::uint32_t height)
{
    std::string header = FakeImages::png_bytes().substr(0, 33);
    for (int i = 0; i < 4; ++i) {
        header[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        header[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return header;
}

} // namespace

// A small file that decodes to a huge bitmap is refused with words for the reader; what a shown
// image costs is its bytes and its bitmap; a failed fetch still says what it read.
TEST_F(FetchTest, AnImageIsShownOnlyWithinThePixelLimitAndSaysWhatItCosts)
{
    images.serve("/bomb",
        { 200, { { "Content-Type", "image/png" } }, png_of(12000, 12000) + std::string(500'000, '\0') });
    // 4096 × 4096 is 16,777,216 pixels, exactly the limit and still shown; one more row in /over
    // is refused.
    images.serve("/limit", { 200, { { "Content-Type", "image/png" } }, png_of(4096, 4096) });
    images.serve("/over", { 200, { { "Content-Type", "image/png" } }, png_of(4096, 4097) });
    // Twenty bytes end right after the width, so the signature matches but the height is missing.
    images.serve("/cut", { 200, { { "Content-Type", "image/png" } }, png_of(1, 1).substr(0, 20) });

    EXPECT_EQ(fetch(url("/bomb")),
        "error: Image not shown: at 12,000 × 12,000 pixels it is larger than a mail may show.");
    EXPECT_EQ(fetch(url("/over")).substr(0, 24), "error: Image not shown: ");
    EXPECT_EQ(fetch(url("/cut")), "error: image size unreadable");
    auto shown = t.run(fetch_remote_image(t.handle, url("/limit")));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixels, max_remote_image_pixels);

    // The cached fetch reports a failed image inside a successful result, so value() is fine for
    // failures too and the reply fields tell them apart.
    auto answer = [&](const std::string& path) {
        return reply_json(t.run(fetch_remote_image_cached(t.handle, url(path))).value());
    };
    auto bomb = answer("/bomb");
    // The whole file was read, 33 + 500,000 bytes, but decodedBytes stays 0 and src empty because
    // no bitmap will be shown.
    EXPECT_EQ(bomb["bytes"], 500'033);
    EXPECT_EQ(bomb["decodedBytes"], 0);
    EXPECT_EQ(bomb["src"], "");
    // Words meant for the reader appear as both placeholder and failure. A technical failure such
    // as the 404 below has no placeholder.
    EXPECT_EQ(bomb["placeholder"], bomb["failure"]);
    auto limit = answer("/limit");
    EXPECT_EQ(limit["bytes"], 33);
    // A bitmap costs four bytes per pixel, here 67,108,864 bytes from a file of 33.
    EXPECT_EQ(limit["decodedBytes"], 4 * max_remote_image_pixels);
    EXPECT_FALSE(limit.contains("failure"));
    auto missing = answer("/status/404");
    EXPECT_EQ(missing["failure"], "http 404");
    EXPECT_FALSE(missing.contains("placeholder"));
    auto endless = answer("/chunked-endless");
    EXPECT_EQ(endless["failure"], "image too large");
    // Bytes read before giving up are reported even though no image came of them.
    EXPECT_GE(endless["bytes"].get<std::size_t>(), max_remote_image_bytes);
}

// What is plainly no image is dropped at its first bytes, not read to the cap.
TEST_F(FetchTest, ABodyThatIsNoImageIsDroppedAtItsFirstBytes)
{
    struct Case {
        const char* name;
        std::string content_type;
        std::string start;
    };
    // The second row declares image/png over an HTML body. Unlike the plain mime type function,
    // the fetch checks the body against the declared type.
    const Case cases[] = {
        { "html as html", "text/html", "<html><body>" },
        { "html named a png", "image/png", "<html><body>" },
        { "no type, no signature", "", "just some text" },
    };
    for (const auto& c : cases) {
        // The body has no end, so a fetch that waited for all of it would run on to the size cap
        // and fail with a different message.
        images.serve("/not",
            { 200, { { "Content-Type", c.content_type } }, c.start, ScriptedAnswer::Body::EndlessChunked });
        auto sent_before = images.server().body_bytes_sent();
        // Filled in even when the fetch fails; it counts what the client took, while the fake's
        // counter below also includes bytes still in the kernel's buffers.
        std::size_t taken = 0;
        auto image = t.run(fetch_remote_image(t.handle, url("/not"), &taken));
        ASSERT_FALSE(image) << c.name;
        EXPECT_EQ(image.error().message, "not an image") << c.name;
        EXPECT_LE(taken, 1024u * 1024) << c.name;
        // What the kernel buffered counts at the fake too; far below the 15 MiB an image may take.
        EXPECT_LE(images.server().body_bytes_sent() - sent_before, 8u * 1024 * 1024) << c.name;
    }
    // A real SVG that starts with an XML declaration must pass the same early check when its type
    // says so.
    images.serve(
        "/svg-text", { 200, { { "Content-Type", "image/svg+xml" } }, "<?xml version=\"1.0\"?>\n<svg/>" });
    EXPECT_EQ(fetch(url("/svg-text")).substr(0, 14), "image/svg+xml:");
}

TEST_F(FetchTest, NoMoreThanSixFetchesRunAtOnceAndNoneIsRefused)
{
    std::vector<std::future<Result<RemoteImage>>> calls;
    // All 50 are started before the first is waited for. Those beyond the sixth have to queue, and
    // each must still succeed.
    for (int i = 0; i < 50; ++i)
        calls.push_back(t.start(fetch_remote_image(t.handle, url("/slow"))));
    int succeeded = 0;
    for (auto& call : calls)
        succeeded += call.get().has_value() ? 1 : 0;
    EXPECT_EQ(succeeded, 50);
    std::printf("most fetches at the fake at once: %zu\n", images.server().answers_in_progress_peak());
    EXPECT_LE(images.server().answers_in_progress_peak(), 6u);
    // Without this lower bound, fetches run strictly one after another would pass as well.
    EXPECT_GE(images.server().answers_in_progress_peak(), 2u);
}

TEST(MailFetchOptions, GiveEveryMailChosenFetchAShortConnectALowSpeedEndAndTheGuard)
{
    Settings settings;
    auto options = mail_fetch_options(settings);
    EXPECT_EQ(options.connect_timeout, std::chrono::milliseconds(5'000));
    ASSERT_TRUE(options.low_speed.has_value());
    EXPECT_EQ(options.low_speed->bytes_per_second, 1024);
    EXPECT_EQ(options.low_speed->period, std::chrono::seconds(5));
    // Calling an empty filter would throw, so its presence is asserted first.
    ASSERT_TRUE(options.connect_filter);
    sockaddr_in lan {};
    lan.sin_family = AF_INET;
    // The address is stored in network byte order, hence htonl.
    lan.sin_addr.s_addr = htonl(0x0A000001); // 10.0.0.1
    EXPECT_FALSE(options.connect_filter(reinterpret_cast<const sockaddr*>(&lan), sizeof lan));
}

// A mail's image on a server that accepts and never answers ends at the low-speed limit, well
// before the 15 s time-out of the whole fetch.
TEST_F(FetchTest, AnImageOnAServerThatNeverAnswersEndsAtTheLowSpeedLimit)
{
    TarpitServer tarpit;
    auto started = std::chrono::steady_clock::now();
    auto outcome = fetch(tarpit.origin() + "/image.png");
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.rfind("error: Operation too slow", 0), 0u) << outcome;
    // The low-speed period is 5 s. The bounds leave room for coarse timers and a busy machine, yet
    // stay below the 15 s of the whole fetch.
    EXPECT_GE(took, std::chrono::seconds(4));
    EXPECT_LT(took, std::chrono::seconds(10));
}

namespace {

// The cache tests depend on the size alone; the content is not a real PNG.
RemoteImage image_of(std::size_t size)
{
    return RemoteImage { "image/png", std::string(size, 'x') };
}

} // namespace

TEST(RemoteImageCache, KeepsTheLatelyUsedWithinItsBytesAndCount)
{
    RemoteImageCache cache(100, 3);
    auto a = cache.put("https://x/a", image_of(40));
    cache.put("https://x/b", image_of(40));
    // Looking an image up by src counts as a use. Without it, a would be the oldest and would go
    // instead of b.
    EXPECT_TRUE(cache.find_src(a.src)); // a is now the latest
    cache.put("https://x/c", image_of(40)); // 120 > 100: b goes, not a
    EXPECT_FALSE(cache.find_url("https://x/b"));
    // This lookup by URL counts as a use too. It puts a ahead of c, which is why c is the one to
    // go when the fourth entry arrives.
    EXPECT_TRUE(cache.find_url("https://x/a"));
    EXPECT_EQ(cache.bytes_held(), 80u);

    cache.put("https://x/d", image_of(1));
    cache.put("https://x/e", image_of(1)); // a fourth entry: the least recent (c) goes
    EXPECT_FALSE(cache.find_url("https://x/c"));
    // 80 + 1 + 1 - 40 = 42: the entry went because of the count, with the bytes well under 100.
    EXPECT_EQ(cache.bytes_held(), 42u);

    // Larger than the whole budget: handed back, kept by nobody, and nothing else is pushed out.
    auto huge = cache.put("https://x/huge", image_of(101));
    // The returned image carries its bytes itself, so the caller can use it although its src finds
    // nothing.
    EXPECT_EQ(huge.bytes->size(), 101u);
    EXPECT_FALSE(cache.find_src(huge.src));
    EXPECT_EQ(cache.bytes_held(), 42u);
}

TEST(RemoteImageCache, ASrcIsARandomTokenThatDiesWithItsEntry)
{
    RemoteImageCache cache(100, 10);
    auto first = cache.put("https://x/a", image_of(10));
    EXPECT_TRUE(first.src.starts_with("mail-image:"));
    // The token after the prefix is 32 characters long.
    EXPECT_EQ(first.src.size(), std::string("mail-image:").size() + 32);
    // Fetched again (say after a failure elsewhere), the same URL gets a new src; the old one names nothing.
    auto second = cache.put("https://x/a", image_of(20));
    EXPECT_NE(second.src, first.src);
    EXPECT_FALSE(cache.find_src(first.src));
    EXPECT_EQ(cache.find_src(second.src)->bytes->size(), 20u);
    // The second put replaces the first for the same URL, so its 10 bytes are given back: 20 are
    // held, not 30.
    EXPECT_EQ(cache.bytes_held(), 20u);
    // The prefix without a token must not match an entry.
    EXPECT_FALSE(cache.find_src("mail-image:"));
}

TEST_F(FetchTest, AnImageFetchedLatelyIsAnsweredWithoutTheNetwork)
{
    auto first = t.run(fetch_remote_image_cached(t.handle, url("/png")));
    auto again = t.run(fetch_remote_image_cached(t.handle, url("/png")));
    ASSERT_TRUE(first && again);
    // The same src shows that the second answer is the kept entry and not a new one, and the
    // single request below confirms it.
    EXPECT_EQ(again->src, first->src);
    EXPECT_EQ(*find_cached_remote_image(first->src)->bytes, FakeImages::png_bytes());
    EXPECT_EQ(images.requests().size(), 1u);
    // Compared as text, so the order of the keys counts. The image is 1×1, hence 4 decoded bytes.
    EXPECT_EQ(reply_json(*first).dump(),
        R"({"mimeType":"image/png","src":")" + first->src + R"(","bytes":)"
            + std::to_string(FakeImages::png_bytes().size()) + R"(,"decodedBytes":4})");
    // A failure is not kept: the next ask goes out again.
    for (int i = 0; i < 2; ++i) {
        auto failed = t.run(fetch_remote_image_cached(t.handle, url("/status/404")));
        ASSERT_TRUE(failed);
        EXPECT_EQ(reply_json(*failed).dump(),
            R"({"mimeType":"","src":"","bytes":0,"decodedBytes":0,"failure":"http 404"})");
    }
    // One request for the image and two for the 404s; had the failure been kept, the total would
    // be 2.
    EXPECT_EQ(images.requests().size(), 3u);
}
