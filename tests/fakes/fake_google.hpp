#pragma once

#include "tests/fakes/loopback_http_server.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A stand-in for Google's authorization, token and user-info endpoints on 127.0.0.1.
// Checks what a careful client must send (pair order, client values, the redirect URI, single-use
// codes, the PKCE S256 pair, the Bearer token) and answers like Google, or as a scenario says.
// Safe to use from any thread. Over HTTP: POST /_control sets the scenario (JSON, keys as below),
// GET /_log lists the requests, GET /_tokens the access tokens issued so far.
class FakeGoogle {
public:
    // How the next requests are answered; changed in-process or by POST /_control (JSON keys alike).
    struct Scenario {
        std::string email = "ada@example.com";
        std::optional<std::string> name = "Ada Lovelace"; // none: the user info has no "name"
        std::optional<std::string> picture = "https://example.com/ada.png";
        bool omit_email = false;
        bool deny = false; // the consent page redirects with error=access_denied
        std::string forge_state; // "": echo the client's state; "-": no state at all; else this text
        bool omit_refresh_token = false; // the code exchange answers without refresh_token
        std::string expires_in = "3599"; // JSON text put as "expires_in" ("" leaves the key out)
        int token_status = 0; // non-zero: /token answers this status with token_body
        std::string token_body;
        int hold_token_ms = 0; // /token answers this much later
        std::string refresh_answer_refresh_token; // non-empty: the refresh answer carries this refresh_token
    };

    struct LoggedRequest {
        std::string method;
        std::string path;
        std::string grant_type; // for /token
        int status = 0;
    };

    FakeGoogle(std::string client_id, std::string client_secret, unsigned short port = 0);

    std::string origin() const { return m_server.origin(); }
    unsigned short port() const { return m_server.port(); }

    void set_scenario(Scenario scenario);
    // What the consent page would do: records the pair and returns a fresh single-use code.
    std::string issue_code(const std::string& code_challenge, const std::string& redirect_uri);
    // A refresh token the fake honours, as if a past exchange had issued it.
    std::string issue_refresh_token();
    std::vector<LoggedRequest> log() const;
    int count(const std::string& path, const std::string& grant_type = "") const;
    std::vector<std::string> access_tokens() const; // every access token issued so far

private:
    struct PendingCode {
        std::string code, challenge, redirect_uri, email;
        std::optional<std::string> name, picture;
    };

    FakeResponse handle(const FakeRequest& request);
    FakeResponse authorize(const std::string& query);
    FakeResponse exchange(const std::vector<std::pair<std::string, std::string>>& form);
    FakeResponse refresh(const std::vector<std::pair<std::string, std::string>>& form);
    FakeResponse user_info(const FakeRequest& request);
    FakeResponse control(const std::string& body);
    FakeResponse log_as_json() const;
    FakeResponse token_answer(bool with_refresh_token, const std::string& refresh_token_override);
    std::string random_token(const char* prefix);

    const std::string m_client_id;
    const std::string m_client_secret;
    mutable std::mutex m_mutex;
    Scenario m_scenario;
    std::vector<PendingCode> m_codes;
    std::vector<std::pair<std::string, PendingCode>> m_refresh_tokens; // token → who
    std::vector<std::pair<std::string, PendingCode>> m_access_tokens; // token → who
    std::vector<LoggedRequest> m_log;
    unsigned m_counter = 0;
    LoopbackHttpServer m_server; // last: its threads call handle() and must stop first
};
