/*
 * Drives the in-memory credential store through its failure switches and checks both the answer it
 * gives and what it holds afterwards. `run` turns the outcome of a read, write or removal into one
 * short text, so a table row can state what it expects as a string. `peek` shows the held entry
 * even while an operation is set to fail, which is how the tests tell a refused change from one
 * that landed.
 */
#include "tests/support/memory_credential_store.hpp"

#include <gtest/gtest.h>

namespace {

using Operation = MemoryCredentialStore::Operation;

// One line per operation: "value", "missing", "removed", "ok" or "error: <text>".
std::string run(MemoryCredentialStore& store, Operation operation, const std::string& entry)
{
    switch (operation) {
    case Operation::Read: {
        auto read = store.read(entry);
        if (!read)
            return "error: " + read.error().message;
        // The result is checked before the optional inside it: a failed read and a successful read
        // of an absent entry are different outcomes.
        return read.value() ? *read.value() : "missing";
    }
    case Operation::Write: {
        // The text is fixed to "new" so that it differs from the "old" value a test puts in first;
        // a later look at the entry shows which write landed.
        auto written = store.write(entry, "new");
        return written ? "ok" : "error: " + written.error().message;
    }
    case Operation::Remove: {
        auto removed = store.remove(entry);
        if (!removed)
            return "error: " + removed.error().message;
        return removed.value() == CredentialStore::Removal::Removed ? "removed" : "missing";
    }
    }
    return "";
}

}

// Tests of the accounts and store code lean on this fake failing exactly the operation they chose.
TEST(MemoryCredentialStore, FailsOnlyTheChosenOperationAndChangesNothingWhenItDoes)
{
    struct Case {
        Operation failing;
        Operation attempted;
        const char* expected;
        const char* held_afterwards;
    };
    const Case cases[] = {
        { Operation::Read, Operation::Read, "error: The credential store is locked", "old" },
        { Operation::Read, Operation::Write, "ok", "new" },
        { Operation::Write, Operation::Write, "error: The credential store is locked", "old" },
        { Operation::Write, Operation::Read, "old", "old" },
        { Operation::Remove, Operation::Remove, "error: The credential store is locked", "old" },
        { Operation::Write, Operation::Remove, "removed", "(none)" },
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        // The entry is filled before the failure is switched on, or the rows with a failing Write
        // would stop here.
        ASSERT_TRUE(store.write("tokens:gmail:a@b.c", "old"));
        store.fail(c.failing, "The credential store is locked");
        EXPECT_EQ(run(store, c.attempted, "tokens:gmail:a@b.c"), c.expected);
        EXPECT_EQ(store.peek("tokens:gmail:a@b.c").value_or("(none)"), c.held_afterwards);
    }
}

TEST(MemoryCredentialStore, TellsMissingApartAndRecoversAfterHeal)
{
    MemoryCredentialStore store;
    EXPECT_EQ(run(store, Operation::Read, "accounts"), "missing");
    EXPECT_EQ(run(store, Operation::Remove, "accounts"), "missing");
    store.fail_everything("Cannot autolaunch D-Bus without X11 $DISPLAY");
    EXPECT_EQ(
        run(store, Operation::Write, "accounts"), "error: Cannot autolaunch D-Bus without X11 $DISPLAY");
    store.heal();
    EXPECT_EQ(run(store, Operation::Write, "accounts"), "ok");
    EXPECT_EQ(run(store, Operation::Read, "accounts"), "new");
    EXPECT_EQ(run(store, Operation::Remove, "accounts"), "removed");
}
