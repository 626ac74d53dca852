#pragma once

#include "accounts/accounts.hpp"
#include "tests/support/test_app.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Where CTest's fixture put the throw-away CA and the 127.0.0.1 server certificate.
inline std::string test_ca_file()
{
    return std::string(MAIL_TEST_CA_DIR) + "/ca.pem";
}
inline std::string test_server_certificate()
{
    return std::string(MAIL_TEST_CA_DIR) + "/server.pem";
}
inline std::string test_server_key()
{
    return std::string(MAIL_TEST_CA_DIR) + "/server.key";
}

// Captures the checker's log lines.
class LogCapture {
public:
    void operator()(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The test app with a signed-in helper and the test CA for the mail services' HTTPS fakes.
struct MailTestApp : TestApp {
    MailTestApp()
        : TestApp({ .tasks = 2, .blocking = 8 })
    {
        settings.test_ca_file = test_ca_file();
    }

    std::filesystem::path reminders_file() const { return paths.data_dir / "reminders.json"; }

    // A token that stays valid for an hour, so no refresh reaches Google.
    void sign_in(const std::string& account_id, const std::string& access_token = "token-1")
    {
        (void)save_tokens(credentials, account_id,
            TokenData { Secret(access_token), Secret("refresh-1"), clock.now_millis() + 3'600'000 });
    }
};
