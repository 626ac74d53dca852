#pragma once

#include "accounts/accounts.hpp"
#include "agent/records/config_store.hpp"
#include "agent/tools/executor.hpp"
#include "agent/tools/gmail_tools.hpp"
#include "agent/turn_command/scripted_driver.hpp"
#include "agent/turn_command/turn_command.hpp"
#include "platform/credential_store.hpp"
#include "platform/system_clock.hpp"
#include "tests/support/test_app.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

// One scripted agent turn whose one step is a Gmail search, against the real keyring (or whatever
// store the caller hands in) and the loopback fakes of Google and Gmail at the given origins.

inline constexpr std::string_view keyring_turn_account = "gmail:t@example.com";
// The tests' client secret: it must never reach a test log.
inline constexpr std::string_view keyring_turn_client_secret = "turns-test-secret";

// How the turn went, as the page would have seen it.
struct KeyringTurnSeen {
    std::string answer;
    bool tool_succeeded = false;
    std::string tool_output;
};

struct KeyringTurnApp : BasicTestApp<CredentialStore&, RecordingLinkOpener, SystemClock> {
    KeyringTurnApp(CredentialStore& store, const std::string& google_origin, const std::string& gmail_origin)
        : BasicTestApp(store)
    {
        settings.google_token_origin = google_origin;
        settings.gmail_api_origin = gmail_origin;
        settings.oauth_client_id = "turns-client";
        settings.oauth_client_secret = std::string(keyring_turn_client_secret);
        settings.google_request_timeout = std::chrono::seconds(5);
        handle.gmail_tools = &gmail_tools;
    }
    ~KeyringTurnApp() { turn_driver_slot().clear(); }

    // Tokens whose access token ends in 30 s, so the turn's first Gmail call refreshes it first.
    Result<void> seed_expiring_tokens(std::string refresh_token)
    {
        return save_tokens(credentials, keyring_turn_account,
            { Secret("seeded-access"), Secret(std::move(refresh_token)), clock.now_millis() + 30'000 });
    }

    Result<KeyringTurnSeen> run_search_turn()
    {
        AgentConfigDraft draft;
        draft.allow_agent_rule_management = false;
        if (auto saved = save_agent_config(handle, keyring_turn_account, draft); !saved)
            return saved.error();
        auto driver = scripted_turn_driver(
            R"({"Search": [{"step": "tool", "tool": "gmail_search_threads", "arguments": {"query": "bank"}},
                           {"step": "text", "text": "Searched."}]})");
        if (!driver)
            return driver.error();
        turn_driver_slot().fill(std::move(*driver));
        auto result = run(run_agent_turn(
            handle, { std::string(keyring_turn_account), std::nullopt, "Search", {} }, TurnTimings {}));
        if (!result)
            return result.error();
        KeyringTurnSeen seen { result->assistant_message.content, false, {} };
        for (const auto& event : events.events()) {
            auto payload = nlohmann::json::parse(event.payload);
            if (payload["type"] == "toolCompleted") {
                seen.tool_succeeded = payload["success"].get<bool>();
                seen.tool_output = payload["output"].get<std::string>();
            }
        }
        return seen;
    }

    GmailTools gmail_tools { execute_gmail_tool };
};
