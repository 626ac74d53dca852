#include "platform/secret.hpp"

#include <gtest/gtest.h>

#include <functional>

// What matters about a Secret is what it leaves behind in memory it no longer uses. The buffers
// looked at here still belong to the (emptied) string, so reading them is safe.
TEST(Secret, LeavesNoCopyOfItsTextInBuffersItGivesUp)
{
    struct Case {
        const char* what;
        const char* text; // a short text sits inside the string object; a long one on the heap, which
                          // only wipe() keeps (the moves hand it on, so only short texts are moved)
        std::function<void(Secret&)> give_up;
    };
    const Case cases[] = {
        { "wiped", "ya29.short", [](Secret& s) { s.wipe(); } },
        { "wiped, long", "1//0g-a-refresh-token-long-enough-for-the-heap", [](Secret& s) { s.wipe(); } },
        { "moved from", "ya29.short", [](Secret& s) { Secret taken(std::move(s)); } },
        { "move-assigned from", "ya29.short",
            [](Secret& s) {
                Secret taken;
                taken = std::move(s);
            } },
        { "overwritten by a copy", "ya29.short",
            [](Secret& s) {
                const Secret other { std::string("x") };
                s = other;
            } },
    };
    for (const auto& c : cases) {
        Secret secret { std::string(c.text) };
        const char* bytes = secret.view().data();
        const std::size_t length = secret.view().size();
        c.give_up(secret);
        for (std::size_t i = 0; i < length; ++i)
            EXPECT_NE(bytes[i], c.text[i]) << c.what << " at byte " << i;
    }
    Secret kept { std::string("1//0g-a-refresh-token-long-enough-for-the-heap") };
    Secret copy = kept;
    EXPECT_EQ(copy.view(), kept.view()) << "a copy is a real copy";
}
