// Runs the account operations against the real Secret Service for the keyring test:
//   accounts_keyring_probe seed    signs gmail:lock@x.org in (tokens, list, active id)
//   accounts_keyring_probe check   prints what each read and logout answer, one line each
#include "accounts/accounts.hpp"
#include "platform/linux/libsecret_credential_store.hpp"

#include <iostream>
#include <string>

namespace {

constexpr const char* test_account = "gmail:lock@x.org";

std::string describe(const Result<void>& result)
{
    return result ? "ok" : "error: " + result.error().message;
}

} // namespace

int main(int argc, char** argv)
{
    LibsecretCredentialStore store;
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "seed") {
        bool seeded
            = save_tokens(store, test_account, { Secret("keyring-access"), Secret("keyring-refresh"), 1 })
            && record_signed_in_account(store, { test_account, "gmail", "lock@x.org", "Lock", "" });
        std::cout << (seeded ? "seeded" : "seed failed") << '\n';
        return seeded ? 0 : 1;
    }
    if (command == "check") {
        auto tokens = load_tokens(store, test_account);
        std::cout << "load_tokens: " << (tokens ? "ok" : "error: " + tokens.error().message) << '\n';
        std::cout << "logout: " << describe(logout(store, test_account)) << '\n';
        std::cout << "is_authenticated: " << (is_authenticated(store) ? "true" : "false") << '\n';
        return 0;
    }
    return 2;
}
