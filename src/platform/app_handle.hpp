#pragma once

struct AppPaths;
class Clock;
class CredentialStore;
class EventSink;
class GmailTools;
class LatestClaim;
class LinkOpener;
class Runtime;
struct Settings;

// The core's handle to the running application: what command bodies and background jobs may use.
// Built once by the shell (tests build one from fakes); outlives every command.
struct AppHandle {
    const Settings& settings;
    const AppPaths& paths;
    CredentialStore& credentials;
    EventSink& events;
    LinkOpener& opener;
    Runtime& runtime;
    const Clock& clock;
    LatestClaim& sign_in; // the newest sign-in attempt is the only one that may finish
    // The agent's runner of the Gmail tools (agent/tools/executor.hpp), which the shell builds from
    // what start-up hands it; none where no Gmail tool runs.
    const GmailTools* gmail_tools = nullptr;
};
