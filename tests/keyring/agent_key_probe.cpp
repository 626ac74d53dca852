// Loads the agent store's data key from the real Secret Service, as the program does, and prints
// the account key of the account id given (or "error: TEXT" and exit status 1), so that a script
// can check the key across processes and against a locked keyring:
//   agent_key_probe gmail:a@example.com
#include "platform/linux/libsecret_credential_store.hpp"
#include "store/data_key.hpp"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: agent_key_probe ACCOUNT_ID\n");
        return 2;
    }
    LibsecretCredentialStore store;
    auto key = derive_account_key(store, argv[1]);
    if (!key) {
        std::printf("error: %s\n", key.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", key->text.c_str());
    return 0;
}
