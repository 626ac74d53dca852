/*
 * Builds the app the account tests run against: the base app is constructed first, then the fake,
 * and the constructor body then points the three Google origins at it, with the same client id and
 * secret on both sides.
 */
#pragma once

#include "platform/http_client.hpp"
#include "tests/fakes/fake_google.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/accounts/entry_fault_store.hpp"

#include <chrono>

inline constexpr const char* test_client_id = "client-id-for-tests.apps.example";
inline constexpr const char* test_client_secret = "client-secret-for-tests";

// The test app over a credential store that can fail single entries, pointed at an in-process fake
// Google.
struct AccountsTestApp : BasicTestApp<EntryFaultStore> {
    AccountsTestApp()
        : BasicTestApp({ .tasks = 4, .blocking = 8 })
    {
        settings.oauth_client_id = test_client_id;
        settings.oauth_client_secret = test_client_secret;
        settings.google_auth_origin = google.origin();
        settings.google_token_origin = google.origin();
        settings.google_api_origin = google.origin();
        settings.google_request_timeout = std::chrono::milliseconds(2'000);
        http_client_global_init();
    }

    // Exists before the constructor body asks for its origin, and is destroyed before the base
    // app.
    FakeGoogle google { test_client_id, test_client_secret };
};
