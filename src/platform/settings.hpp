#pragma once

#include <chrono>
#include <string>

// The build's settings, as the running program uses them: OAuth client, service origins
// (scheme://host[:port], no trailing slash) and, in test-hook builds only, the test switches.
struct Settings {
    // The program's own version, as the build names it.
    std::string version;
    std::string oauth_client_id;
    std::string oauth_client_secret;
    std::string google_auth_origin;
    std::string google_token_origin;
    std::string google_api_origin;
    std::string gmail_api_origin;
    std::string update_origin;
    std::string favicon_origin;
    std::string ollama_origin;
    // Test-hook builds only: loopback targets allowed for image and unsubscribe fetches,
    // and an extra CA certificate file trusted for outside HTTPS.
    bool test_allow_loopback = false;
    std::string test_ca_file;
    // Test-hook builds only: the mailbox's poll period while the window shows; zero keeps the
    // page's own.
    std::chrono::milliseconds test_mail_poll { 0 };
    // Test-hook builds only: the limits of the page's Gmail requests, an ordinary one and one that
    // carries a message or a file; zero keeps the page's own.
    std::chrono::milliseconds test_mail_request { 0 };
    std::chrono::milliseconds test_mail_transfer { 0 };
    // Test-hook builds only: how long after an unclear send the page looks for it in Sent; zero
    // keeps the page's own.
    std::chrono::milliseconds test_mail_sent_check { 0 };
    // Test-hook builds only: a folder of web process extensions to load (the memory benchmark's).
    std::string test_web_extensions_dir;
    // The whole of one request to Google's token and user-info endpoints; tests shorten it.
    std::chrono::milliseconds google_request_timeout { 30'000 };
};
