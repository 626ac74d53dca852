#include "mail/remote_image.hpp"

#include "base/ascii.hpp"

#include "mail/image_header.hpp"
#include "mail/mail_fetch.hpp"
#include "platform/app_handle.hpp"
#include "platform/async_semaphore.hpp"
#include "platform/http_client.hpp"
#include "platform/settings.hpp"
#include "platform/test_env.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <optional>

namespace {

constexpr const char* user_agent
    = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Tallowmere/1.0";
constexpr std::size_t sniff_bytes = raster_signature_bytes; // the longest signature test
constexpr std::string_view svg_type = "image/svg+xml";

// A mail can hold hundreds of images and the page asks for them all at once; each transfer holds
// up to 15 MiB, so the process runs six at a time: fewer than the network pool's threads, so that
// images hanging on a slow server leave threads for Google's and Gmail's own calls.
AsyncSemaphore& transfer_slots()
{
    static AsyncSemaphore slots(6);
    return slots;
}

std::chrono::milliseconds image_timeout()
{
    constexpr std::chrono::milliseconds timeout { 15'000 };
    return TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_IMAGE_TIMEOUT_MS", timeout);
}

std::string clean_content_type(std::string_view header)
{
    bool printable = std::all_of(header.begin(), header.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
    if (!printable)
        return {};
    auto value = header.substr(0, header.find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    std::string lower(value);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string sniff_mime_type(std::string_view body)
{
    auto starts = [body](std::string_view signature) { return body.starts_with(signature); };
    if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return "image/png";
    if (starts("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a"))
        return "image/gif";
    if (body.size() >= 12 && starts("RIFF") && body.substr(8, 4) == "WEBP")
        return "image/webp";
    if (starts("<svg"))
        return "image/svg+xml";
    if (starts("BM"))
        return "image/bmp";
    return {};
}

// ^image/[a-z0-9.+-]+$: the page puts the type into a data: URL and CSS, where a quote or a
// bracket a sender chose ("image/x\"),url(https://t/…") would end it early.
bool is_image_type_name(std::string_view type)
{
    constexpr std::string_view prefix = "image/";
    if (!type.starts_with(prefix) || type.size() == prefix.size())
        return false;
    return std::ranges::all_of(type.substr(prefix.size()), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
    });
}

const HttpHeader* first_header(const std::vector<HttpHeader>& headers, std::string_view name)
{
    for (const auto& header : headers) {
        if (equals_ascii_ignoring_case(header.name, name))
            return &header;
    }
    return nullptr;
}

// The body is plainly no image when neither its type nor its first bytes name one, or when it is
// to be a bitmap and does not start like one (a page of text/html sent as image/png, say).
Result<std::string> settle_mime_type(std::string_view content_type, std::string_view first_bytes)
{
    auto mime_type = remote_image_mime_type(content_type, first_bytes);
    if (mime_type.empty() || (mime_type != svg_type && !starts_like_raster_image(first_bytes)))
        return Error { "not an image" };
    return mime_type;
}

std::string grouped(std::uint64_t number)
{
    auto digits = std::to_string(number);
    for (auto at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

Result<std::uint64_t> pixels_within_limit(const std::string& mime_type, std::string_view body)
{
    if (mime_type == svg_type)
        return std::uint64_t { 0 };
    auto size = read_image_size(body);
    if (!size)
        return size.error();
    if (size->pixels() > max_remote_image_pixels)
        return Error { std::string(image_not_shown_prefix) + "at " + grouped(size->width) + " × "
            + grouped(size->height) + " pixels it is larger than a mail may show." };
    return size->pixels();
}

} // namespace

std::string remote_image_mime_type(std::string_view content_type_header, std::string_view first_bytes)
{
    auto content_type = clean_content_type(content_type_header);
    if (is_image_type_name(content_type))
        return content_type;
    return sniff_mime_type(first_bytes);
}

Task<Result<RemoteImage>> fetch_remote_image(const AppHandle& app, std::string url, std::size_t* bytes_taken)
{
    // Byte for byte: the page has already lower-cased and trimmed what it sends.
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        co_return Error { "unsupported url scheme" };

    auto slot = co_await transfer_slots().acquire();

    std::string content_type;
    std::string first_bytes;
    std::string body;
    std::optional<std::string> mime_type;
    std::size_t taken = 0;

    HttpClientOptions options = mail_fetch_options(app.settings);
    options.total_timeout = image_timeout();
    options.max_body_bytes = max_remote_image_bytes;
    options.too_large_message = "image too large";
    options.max_redirects = 5;
    options.protocols = "http,https";
    options.user_agent = user_agent;
    // Status and announced size are settled before the first body byte is accepted.
    options.on_headers = [&](long status, const std::vector<HttpHeader>& headers) -> Result<void> {
        if (!is_success_status(status))
            return Error { "http " + std::to_string(status) };
        if (const auto* length = first_header(headers, "content-length")) {
            unsigned long long announced = 0;
            const auto& text = length->value;
            if (std::from_chars(text.data(), text.data() + text.size(), announced).ec == std::errc()) {
                if (announced > max_remote_image_bytes)
                    return Error { "image too large" };
                body.reserve(static_cast<std::size_t>(announced));
            }
        }
        if (const auto* type = first_header(headers, "content-type"))
            content_type = type->value;
        return {};
    };
    options.on_body = [&](std::string_view chunk) -> Result<void> {
        taken += chunk.size();
        if (bytes_taken)
            *bytes_taken = taken;
        if (first_bytes.size() < sniff_bytes)
            first_bytes.append(chunk.substr(0, sniff_bytes - first_bytes.size()));
        if (!mime_type && first_bytes.size() >= sniff_bytes) {
            auto settled = settle_mime_type(content_type, first_bytes);
            if (!settled)
                return settled.error();
            mime_type = std::move(*settled);
        }
        body.append(chunk);
        return {};
    };

    HttpClient client(app.runtime, app.settings, std::move(options));
    HttpRequest request;
    request.url = std::move(url);
    auto response = co_await client.send(std::move(request));
    if (!response)
        co_return response.error();

    if (!mime_type) {
        auto settled = settle_mime_type(content_type, first_bytes);
        if (!settled)
            co_return settled.error();
        mime_type = std::move(*settled);
    }
    auto pixels = pixels_within_limit(*mime_type, body);
    if (!pixels)
        co_return pixels.error();
    co_return RemoteImage { std::move(*mime_type), std::move(body), *pixels };
}
