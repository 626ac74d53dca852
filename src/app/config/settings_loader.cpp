/*
 * Builds the program's settings in a fixed order: compiled-in values first, then, in test-hook
 * builds, overrides from the environment, and last an origin check of the values that result. One
 * table of origins drives both the filling and the checking, so each origin filled from it is also
 * checked. The first bad value ends the load with an Error, and no partly filled Settings is
 * handed out.
 */
#include "app/config/settings_loader.hpp"

#include "app/config/build_settings.hpp"
#include "app/config/origin.hpp"
#include "platform/test_env.hpp"

#include <charconv>
#include <filesystem>

namespace {

// A release build admits https services only; a test-hook build lets the fakes on the loopback
// interface stand in for them.
#ifdef TALLOWMERE_TEST_HOOKS
constexpr OriginRule service_rule = OriginRule::HttpsOrLoopbackHttp;
#else
constexpr OriginRule service_rule = OriginRule::Https;
#endif

// Ties a Settings field to its built-in value and its rule; `what` is the name check_origin puts
// in a refusal.
struct OriginSetting {
    const char* what;
    std::string Settings::*field;
    const char* built_in;
    OriginRule rule;
};

// Both loops of load_settings run over this table: an origin field without a row here gets neither
// its built-in value nor a check.
const OriginSetting origin_settings[] = {
    { "Google authorization origin", &Settings::google_auth_origin, build_settings::google_auth_origin,
        service_rule },
    { "Google token origin", &Settings::google_token_origin, build_settings::google_token_origin,
        service_rule },
    { "Google API origin", &Settings::google_api_origin, build_settings::google_api_origin, service_rule },
    { "Gmail API origin", &Settings::gmail_api_origin, build_settings::gmail_api_origin, service_rule },
    { "update origin", &Settings::update_origin, build_settings::update_origin, service_rule },
    { "favicon origin", &Settings::favicon_origin, build_settings::favicon_origin, service_rule },
    // Ollama is a local server by nature: plain http, but only on this machine.
    { "Ollama origin", &Settings::ollama_origin, build_settings::ollama_origin, OriginRule::Loopback },
};

#ifdef TALLOWMERE_TEST_HOOKS
// The variable names live only in test-hook builds, so a release binary does not even contain them.
struct Override {
    const char* variable;
    std::string Settings::*field;
};

// The origins among these are checked afterwards by load_settings; the other texts are taken as
// they come.
const Override text_overrides[] = {
    { "TALLOWMERE_OAUTH_CLIENT_ID", &Settings::oauth_client_id },
    { "TALLOWMERE_OAUTH_CLIENT_SECRET", &Settings::oauth_client_secret },
    { "TALLOWMERE_GOOGLE_AUTH_ORIGIN", &Settings::google_auth_origin },
    { "TALLOWMERE_GOOGLE_TOKEN_ORIGIN", &Settings::google_token_origin },
    { "TALLOWMERE_GOOGLE_API_ORIGIN", &Settings::google_api_origin },
    { "TALLOWMERE_GMAIL_API_ORIGIN", &Settings::gmail_api_origin },
    { "TALLOWMERE_UPDATE_ORIGIN", &Settings::update_origin },
    { "TALLOWMERE_FAVICON_ORIGIN", &Settings::favicon_origin },
    { "TALLOWMERE_OLLAMA_ORIGIN", &Settings::ollama_origin },
    { "TALLOWMERE_TEST_WEB_EXTENSIONS_DIR", &Settings::test_web_extensions_dir },
};

// The page's test switches of milliseconds.
struct MillisOverride {
    const char* variable;
    std::chrono::milliseconds Settings::*field;
};

const MillisOverride millis_overrides[] = {
    { "TALLOWMERE_TEST_MAIL_POLL_MS", &Settings::test_mail_poll },
    { "TALLOWMERE_TEST_MAIL_REQUEST_MS", &Settings::test_mail_request },
    { "TALLOWMERE_TEST_MAIL_TRANSFER_MS", &Settings::test_mail_transfer },
    { "TALLOWMERE_TEST_MAIL_SENT_CHECK_MS", &Settings::test_mail_sent_check },
};

// A test switch that is a whole number above zero; zero when it is unset.
Result<unsigned> positive_switch(const EnvironmentLookup& environment, const char* variable)
{
    auto text = environment(variable);
    // Zero can stand for "unset" because a written zero is refused below.
    if (text.empty())
        return 0u;
    unsigned value = 0;
    // from_chars stops at the first character that is no digit, so the end is tested too: "250ms"
    // yields 250 but stops at "m" and is refused. A sign, a leading blank or a number too large
    // for unsigned comes back as an error code.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        return Error { std::string(variable) + " must be a whole number above 0, not \"" + text + "\"" };
    return value;
}

// Changes `settings` in place and stops at the first bad value; the caller then returns the Error
// and drops the half-changed object.
Result<void> apply_test_overrides(Settings& settings, const EnvironmentLookup& environment)
{
    // An empty value counts as unset, so a variable cannot blank out a built-in value.
    for (const auto& override : text_overrides)
        if (auto value = environment(override.variable); !value.empty())
            settings.*override.field = std::move(value);

    // Unset, empty and "0" leave the field as it was; another word, such as "true", is an Error
    // and not a silent no.
    auto loopback = environment("TALLOWMERE_TEST_ALLOW_LOOPBACK");
    if (loopback == "1")
        settings.test_allow_loopback = true;
    else if (!loopback.empty() && loopback != "0")
        return Error { "TALLOWMERE_TEST_ALLOW_LOOPBACK must be 1 or 0, not \"" + loopback + "\"" };

    auto ca_file = environment("TALLOWMERE_TEST_CA_FILE");
    if (!ca_file.empty()) {
        // With an error code the call does not throw: a path that cannot be examined yields false
        // and gets the same refusal as a missing file.
        std::error_code error;
        if (!std::filesystem::is_regular_file(ca_file, error))
            return Error { "TALLOWMERE_TEST_CA_FILE names no file: " + ca_file };
        settings.test_ca_file = std::move(ca_file);
    }

    for (const auto& override : millis_overrides) {
        auto millis = positive_switch(environment, override.variable);
        if (!millis)
            return millis.error();
        // Written even when the variable is unset; the field is then zero milliseconds.
        settings.*override.field = std::chrono::milliseconds(*millis);
    }
    return {};
}
#endif

} // namespace

Result<Settings> load_settings()
{
    return load_settings([](const char* name) { return test_env(name); });
}

Result<Settings> load_settings([[maybe_unused]] const EnvironmentLookup& environment)
{
    Settings settings;
    settings.version = build_settings::version;
    settings.oauth_client_id = build_settings::oauth_client_id;
    settings.oauth_client_secret = build_settings::oauth_client_secret;
    for (const auto& origin : origin_settings)
        settings.*origin.field = origin.built_in;

#ifdef TALLOWMERE_TEST_HOOKS
    // Has to stay between the two loops: the first would overwrite the overrides, and the second
    // has yet to check them.
    if (auto applied = apply_test_overrides(settings, environment); !applied)
        return applied.error();
#endif

    for (const auto& origin : origin_settings) {
        auto checked = check_origin(origin.what, settings.*origin.field, origin.rule);
        if (!checked)
            return checked.error();
    }
    return settings;
}
