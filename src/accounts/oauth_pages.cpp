/*
 * Builds the HTML a browser shows when a sign-in attempt ends, and the raw HTTP/1.1 answer that
 * carries it. The page functions each pass fixed wording to one shared template. The listener
 * gives the finished page to callback_http_answer and writes the returned bytes to the socket
 * unchanged. Nothing here keeps state or does I/O.
 */
#include "accounts/oauth_pages.hpp"

namespace {

// One document for every outcome; only the heading and the paragraph differ. Everything is inline
// (style and icon) because the browser is looking at a listener that is about to close.
std::string answer_page(std::string_view heading, std::string_view paragraph)
{
    std::string page = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: #f5f5f0; color: #13120a; font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; }
main { box-sizing: border-box; max-width: 400px; padding: 48px 24px; text-align: center; }
svg { display: block; width: 48px; height: 48px; margin: 0 auto 24px; opacity: 0.4; }
h1 { margin: 0 0 8px; font-size: 20px; font-weight: normal; letter-spacing: -0.02em; }
p { margin: 0; font-size: 13px; line-height: 1.6; color: #8a897e; }
@media (prefers-color-scheme: dark) {
  body { background: #13120a; color: #edecec; }
  p { color: #5c5b52; }
}
</style>
</head>
<body>
<main>
<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><polyline points="22 12 16 12 14 15 10 15 8 12 2 12"/><path d="M5.45 5.11 2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.45-6.89A2 2 0 0 0 16.76 4H7.24a2 2 0 0 0-1.79 1.11z"/></svg>
<h1>)";
    // Heading and paragraph go in without HTML escaping, so callers must pass fixed text, not
    // values taken from the redirect.
    page += heading;
    page += "</h1>\n<p>";
    page += paragraph;
    page += "</p>\n</main>\n</body>\n</html>\n";
    return page;
}

} // namespace

std::string sign_in_success_page()
{
    return answer_page("Signed in", "You can close this tab and return to Tallowmere.");
}

std::string sign_in_failure_page()
{
    return answer_page("Sign-in failed", "Something went wrong. Please close this tab and try again.");
}

std::string sign_in_replaced_page()
{
    return answer_page("Sign-in failed", "This sign-in was replaced by a newer one. You can close this tab.");
}

std::string callback_http_answer(int status, std::string_view page)
{
    // Any status other than 200 goes out as 400.
    std::string answer = status == 200 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
    answer += "Content-Type: text/html; charset=utf-8\r\n";
    // The length is in bytes, not characters: a two-byte UTF-8 letter adds 2. It must be taken
    // from the exact page appended below, or the browser would cut the page short or wait for
    // more.
    answer += "Content-Length: " + std::to_string(page.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += page;
    return answer;
}
