// Runs credential-store operations given on the command line against the real Secret Service and
// prints one line per operation, so that tests can drive the store in an environment of their own
// (a private D-Bus session, a locked keyring, no bus at all):
//   credential_probe write NAME VALUE | read NAME | remove NAME ...
// prints "written", "value VALUE", "missing", "removed" or "error: TEXT" for each.
#include "platform/linux/libsecret_credential_store.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    LibsecretCredentialStore store;
    for (int i = 1; i < argc; ++i) {
        std::string operation = argv[i];
        std::string line;
        if (operation == "write" && i + 2 < argc) {
            auto written = store.write(argv[i + 1], argv[i + 2]);
            line = written ? "written" : "error: " + written.error().message;
            i += 2;
        } else if (operation == "read" && i + 1 < argc) {
            auto read = store.read(argv[i + 1]);
            line = !read       ? "error: " + read.error().message
                : read.value() ? "value " + *read.value()
                               : "missing";
            i += 1;
        } else if (operation == "remove" && i + 1 < argc) {
            auto removed = store.remove(argv[i + 1]);
            line = !removed                                            ? "error: " + removed.error().message
                : removed.value() == CredentialStore::Removal::Removed ? "removed"
                                                                       : "missing";
            i += 1;
        } else {
            std::fprintf(stderr, "credential_probe: cannot read the operation at '%s'\n", argv[i]);
            return 2;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    return 0;
}
