#pragma once

#include "agent/tools/executor.hpp"

// The Gmail tools of the tests' handles: one for the process, which a test fills with its own runner
// and empties again.
inline GmailTools& test_gmail_tools()
{
    static GmailTools tools;
    return tools;
}

inline void set_gmail_tool_runner(GmailToolRunner runner)
{
    test_gmail_tools().install(std::move(runner));
}
