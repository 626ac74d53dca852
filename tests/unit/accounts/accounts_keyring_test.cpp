// A locked keyring under the account operations: each run gets a private keyring session, then
// locks the keyring the way a screen lock does.
#include "tests/support/private_keyring.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LockedKeyring, NeverReadsAsSignedOutAndLogoutKeepsTheAccount)
{
    if (auto missing = missing_keyring_tools(); !missing.empty())
        GTEST_SKIP() << missing;
    const std::string script
        = "\"$PROBE\" seed; "
          "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
          "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/aliases/default']\" "
          ">/dev/null; "
          "\"$PROBE\" check; "
          // Locked items still show in a search: the token item must still be there.
          "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
          "--method org.freedesktop.Secret.Service.SearchItems "
          "\"{'service': 'com.brambleworks.inbox', 'username': 'tokens:gmail:lock@x.org'}\" "
          "| grep -q collection && echo 'token item: kept' || echo 'token item: gone'";
    std::string output = run_in_private_keyring(script, { std::string("PROBE=") + ACCOUNTS_KEYRING_PROBE });

    ASSERT_NE(output.find("seeded\n"), std::string::npos) << output;
    EXPECT_NE(output.find("load_tokens: error: "), std::string::npos) << output;
    EXPECT_EQ(output.find("Not authenticated"), std::string::npos) << output;
    EXPECT_NE(output.find("logout: error: "), std::string::npos) << output;
    EXPECT_NE(output.find("is_authenticated: false"), std::string::npos) << output;
    EXPECT_NE(output.find("token item: kept"), std::string::npos) << output;
}

} // namespace
