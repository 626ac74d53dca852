/*
 * Fetches images over real sockets to show that the address check acts at the moment of
 * connecting, on the first request and after a redirect. A local fake image server counts accepted
 * connections and requests, so the tests can tell a refused connect from one that was made and
 * then failed.
 */
#include "mail/remote_image.hpp"
#include "tests/fakes/fake_images.hpp"
#include "tests/unit/mail/mail_test_app.hpp"

#include <gtest/gtest.h>

// The guard judges the address actually connected, so every spelling of loopback is caught.
TEST(AddressGuardLive, EveryLoopbackSpellingIsBlockedBeforeAnyConnection)
{
    MailTestApp t;
    t.settings.test_allow_loopback = false;
    FakeImages images;
    auto port = std::to_string(images.port());
    // These are spellings that differ as text but lead to the local host, some as numbers and one
    // through name lookup. The fake is listening on the port used.
    for (std::string host :
        { "127.0.0.1", "[::1]", "0x7f.1", "2130706433", "localhost", "0.0.0.0", "127.1" }) {
        auto image = t.run(fetch_remote_image(t.handle, "http://" + host + ":" + port + "/png"));
        ASSERT_FALSE(image.has_value()) << host;
        std::printf("%-12s -> %s\n", host.c_str(), image.error().message.c_str());
        EXPECT_EQ(image.error().message, "blocked address") << host;
    }
    std::printf("accepted connections at the fake: %zu\n", images.server().accepted_connections());
    // Zero shows that the refusal came before a connection, not after an answer.
    EXPECT_EQ(images.server().accepted_connections(), 0u);
}

TEST(AddressGuardLive, ARedirectToTheUnspecifiedAddressIsBlockedAfterTheFirstHop)
{
    MailTestApp t;
    t.settings.test_allow_loopback = true;
    FakeImages images;
    auto port = std::to_string(images.port());
    auto image = t.run(
        fetch_remote_image(t.handle, images.origin() + "/redirect?to=http://0.0.0.0:" + port + "/png"));
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message, "blocked address");
    // The redirect names the fake's own port, so following it would show up as a second
    // connection.
    EXPECT_EQ(images.server().accepted_connections(), 1u);
    EXPECT_EQ(images.requests().size(), 1u);
}

// A redirect into the LAN, the metadata service or an IPv6 form carrying a LAN address is refused
// at the connect, before a byte leaves.
TEST(AddressGuardLive, ARedirectIntoTheLanOrAMetadataAddressIsBlocked)
{
    MailTestApp t;
    t.settings.test_allow_loopback = true;
    FakeImages images;
    for (std::string target :
        { "http://10.0.0.1/x.png", "http://100.100.100.200/latest", "http://[fd00:ec2::254]/latest",
            "http://[::ffff:192.168.0.1]/x.png", "http://[64:ff9b::a00:1]/" }) {
        auto image = t.run(fetch_remote_image(t.handle, images.origin() + "/redirect?to=" + target));
        ASSERT_FALSE(image.has_value()) << target;
        // The exact message matters, because an unreachable address would also fail, but with
        // another error. 64:ff9b::a00:1 carries 10.0.0.1.
        EXPECT_EQ(image.error().message, "blocked address") << target;
    }
}
