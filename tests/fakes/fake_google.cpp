/*
 * Plays the server side of an OAuth code flow with PKCE, in memory. handle() routes each request:
 * authorize() turns a valid query into a redirect with a single-use code, exchange() trades that
 * code for tokens, refresh() issues further access tokens, and user_info() describes the person
 * behind one. That person is copied from the scenario when a code or refresh token is issued and
 * travels with it from list to list. One non-recursive mutex guards the scenario, the lists and
 * the log, so a method that locks must not be called with it held.
 */
#include "tests/fakes/fake_google.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace {

// authorize() compares the client's scope with this whole text, and token_answer() sends it back.
// The order of the scopes and the single spaces at the joins therefore matter.
constexpr const char* granted_scope = "https://www.googleapis.com/auth/gmail.readonly "
                                      "https://www.googleapis.com/auth/gmail.compose "
                                      "https://www.googleapis.com/auth/gmail.modify openid email profile";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The -1 for a character that is no hex digit lets form_decode() tell a real escape from a stray
// percent sign.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a+b%2Fc" becomes "a b/c". A percent sign without two hex digits after it is kept as it
        // stands, so "5%" stays "5%".
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() + 0 && hex_value(text[i + 1]) >= 0
            && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string form_encode(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because std::isalnum must not get a negative value and the shift below must give
    // an index from 0 to 15. A slash, 0x2F, becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Splits before decoding, so an escaped "&" or "=" stays inside its value. "a=1&b" gives (a, 1)
// and (b, ""). Order and duplicates are kept, because check_keys() judges both.
Pairs parse_form(std::string_view text)
{
    Pairs pairs;
    while (!text.empty()) {
        auto amp = text.find('&');
        // Without an "&" the position is npos, and substr then takes all the rest.
        auto piece = text.substr(0, amp);
        auto eq = piece.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(form_decode(piece), "");
        else
            pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
        if (amp == std::string_view::npos)
            break;
        text.remove_prefix(amp + 1);
    }
    return pairs;
}

// Names the first way the pairs differ from the expected keys in order, "" when they match.
std::string check_keys(const Pairs& pairs, const std::vector<std::string>& keys)
{
    // Comparing sizes first keeps the index below in range. It also lets exchange() and refresh()
    // read their pairs by position once this returns "".
    if (pairs.size() != keys.size())
        return "expected " + std::to_string(keys.size()) + " pairs, got " + std::to_string(pairs.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (pairs[i].first != keys[i])
            return "pair " + std::to_string(i) + " should be " + keys[i] + ", is " + pairs[i].first;
    }
    return {};
}

// The PKCE S256 transform: hashing the client's verifier this way must give the challenge it sent
// earlier.
std::string base64url_sha256(const std::string& text)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    std::array<unsigned char, 64> encoded {};
    // 32 digest bytes encode to 44 characters and a terminating NUL, which fits the 64. The last
    // character is "=" padding, so 43 remain after the trimming below.
    int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
    std::string out(reinterpret_cast<char*>(encoded.data()), static_cast<std::size_t>(length));
    // The URL-safe alphabet differs from plain base64 in just these two characters.
    std::ranges::replace(out, '+', '-');
    std::ranges::replace(out, '/', '_');
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    return out;
}

FakeResponse json_answer(int status, std::string body)
{
    return { status, { { "Content-Type", "application/json; charset=utf-8" } }, std::move(body) };
}

// Builds the body through the JSON library, so quotes in a description, which can hold text from
// the client, are escaped.
FakeResponse grant_error(int status, const std::string& error, const std::string& description)
{
    return json_answer(
        status, nlohmann::json { { "error", error }, { "error_description", description } }.dump());
}

} // namespace

// m_server is set up after the other members, so a request that arrives at once finds them built.
FakeGoogle::FakeGoogle(std::string client_id, std::string client_secret, unsigned short port)
    : m_client_id(std::move(client_id))
    , m_client_secret(std::move(client_secret))
    , m_server([this](const FakeRequest& request) { return handle(request); }, port)
{ }

void FakeGoogle::set_scenario(Scenario scenario)
{
    std::lock_guard lock(m_mutex);
    m_scenario = std::move(scenario);
}

// The prefix followed by 32 hex digits from 16 random bytes. It touches no member, so callers may
// hold m_mutex, and those here do.
std::string FakeGoogle::random_token(const char* prefix)
{
    std::array<unsigned char, 16> bytes {};
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    std::string out = prefix;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Stores the challenge and redirect URI for exchange() to check, and copies the person now, so a
// later scenario does not change whom this code stands for. Takes m_mutex itself.
std::string FakeGoogle::issue_code(const std::string& code_challenge, const std::string& redirect_uri)
{
    std::lock_guard lock(m_mutex);
    PendingCode pending { random_token("code-"), code_challenge, redirect_uri,
        m_scenario.omit_email ? "" : m_scenario.email, m_scenario.name, m_scenario.picture };
    m_codes.push_back(pending);
    return pending.code;
}

std::string FakeGoogle::issue_refresh_token()
{
    std::lock_guard lock(m_mutex);
    // Code, challenge and redirect URI stay empty: refresh() looks up the token alone and passes
    // on just the person.
    PendingCode who { {}, {}, {}, m_scenario.email, m_scenario.name, m_scenario.picture };
    auto token = random_token("refresh-");
    m_refresh_tokens.emplace_back(token, who);
    return token;
}

std::vector<FakeGoogle::LoggedRequest> FakeGoogle::log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

// An empty grant_type matches every request for the path, whatever its grant. Requests refused by
// the fake count too, since handle() logs them with their status.
int FakeGoogle::count(const std::string& path, const std::string& grant_type) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::ranges::count_if(m_log, [&](const LoggedRequest& entry) {
        return entry.path == path && (grant_type.empty() || entry.grant_type == grant_type);
    }));
}

std::vector<std::string> FakeGoogle::access_tokens() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> tokens;
    for (const auto& [token, who] : m_access_tokens)
        tokens.push_back(token);
    return tokens;
}

FakeResponse FakeGoogle::handle(const FakeRequest& request)
{
    // "/token?x=1" splits into "/token" and "x=1". Without a question mark the path is the whole
    // target and the query is empty.
    auto question = request.target.find('?');
    std::string path = request.target.substr(0, question);
    std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
    FakeResponse answer;
    std::string grant_type;
    if (path == "/o/oauth2/v2/auth" && request.method == "GET") {
        answer = authorize(query);
    } else if (path == "/token" && request.method == "POST") {
        auto form = parse_form(request.body);
        // Read before the checks below, so the log names the grant even when the request is
        // refused.
        for (const auto& [key, value] : form) {
            if (key == "grant_type")
                grant_type = value;
        }
        if (request.header("Content-Type") != "application/x-www-form-urlencoded")
            answer = grant_error(400, "invalid_request", "form body expected");
        else if (grant_type == "authorization_code")
            answer = exchange(form);
        else if (grant_type == "refresh_token")
            answer = refresh(form);
        else
            answer = grant_error(400, "unsupported_grant_type", grant_type);
    } else if (path == "/oauth2/v3/userinfo" && request.method == "GET") {
        answer = user_info(request);
    } else if (path == "/_control" && request.method == "POST") {
        answer = control(request.body);
    } else if (path == "/_log" && request.method == "GET") {
        // Returns past the logging at the end, as /_tokens does, so a test that polls these does
        // not fill the log it inspects.
        return log_as_json();
    } else if (path == "/_tokens" && request.method == "GET") {
        return json_answer(200, nlohmann::json(access_tokens()).dump());
    } else {
        answer = { 404, {}, "not found" };
    }
    // Locked only now, because the handlers above take the same mutex themselves. By this point
    // the answer's status is known.
    std::lock_guard lock(m_mutex);
    m_log.push_back({ request.method, path, grant_type, answer.status });
    return answer;
}

FakeResponse FakeGoogle::authorize(const std::string& query)
{
    auto pairs = parse_form(query);
    // The order fixes the positions used below: 0 is client_id, 1 redirect_uri, 6 code_challenge
    // and 8 state.
    auto wrong = check_keys(pairs,
        { "client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt", "code_challenge",
            "code_challenge_method", "state" });
    // Returns an empty string for a missing position, so a short query cannot cause a read past
    // the end.
    auto value = [&](std::size_t i) { return pairs.size() > i ? pairs[i].second : std::string(); };
    if (wrong.empty() && value(0) != m_client_id)
        wrong = "unknown client_id";
    if (wrong.empty()
        && (value(2) != "code" || value(3) != granted_scope || value(4) != "offline" || value(5) != "consent"
            || value(7) != "S256"))
        wrong = "unexpected response_type, scope, access_type, prompt or code_challenge_method";
    if (wrong.empty() && !value(1).starts_with("http://127.0.0.1:"))
        wrong = "redirect_uri is not a loopback address";
    if (!wrong.empty())
        return { 400, { { "Content-Type", "text/plain" } }, "bad authorization request: " + wrong };

    std::string redirect = value(1);
    std::string state = value(8);
    Scenario scenario;
    {
        // The copy is made in its own scope because issue_code() below locks m_mutex again, which
        // would deadlock if it were still held.
        std::lock_guard lock(m_mutex);
        scenario = m_scenario;
    }
    if (scenario.forge_state == "-")
        state.clear();
    else if (!scenario.forge_state.empty())
        state = scenario.forge_state;
    // Only a forge_state of "-" drops the pair. A client that sent an empty state gets "state="
    // back.
    std::string state_pair
        = state.empty() && scenario.forge_state == "-" ? "" : "state=" + form_encode(state);
    std::string location = redirect + "/?";
    if (scenario.deny) {
        location += "error=access_denied";
        if (!state_pair.empty())
            location += "&" + state_pair;
    } else {
        if (!state_pair.empty())
            location += state_pair + "&";
        // The code is tied to the redirect URI as the client sent it, without the "/?" added
        // above; exchange() compares against that text.
        location += "code=" + form_encode(issue_code(value(6), redirect));
    }
    return { 302, { { "Location", location } }, {} };
}

// Reads the newest entries of the token lists, so the caller must append the access token first,
// and the refresh token too when with_refresh_token is set. The override is used only when that
// flag is false.
FakeResponse FakeGoogle::token_answer(bool with_refresh_token, const std::string& refresh_token_override)
{
    // Called with m_mutex held.
    std::string body = "{\"access_token\":\"" + m_access_tokens.back().first + "\"";
    // Inserted as raw JSON text, so a scenario can send a number, a quoted string or something
    // malformed.
    if (!m_scenario.expires_in.empty())
        body += ",\"expires_in\":" + m_scenario.expires_in;
    body += ",\"scope\":\"" + std::string(granted_scope) + "\",\"token_type\":\"Bearer\"";
    if (with_refresh_token)
        body += ",\"refresh_token\":\"" + m_refresh_tokens.back().first + "\"";
    else if (!refresh_token_override.empty())
        body += ",\"refresh_token\":\"" + refresh_token_override + "\"";
    body += "}";
    auto answer = json_answer(200, body);
    answer.hold = std::chrono::milliseconds(m_scenario.hold_token_ms);
    return answer;
}

FakeResponse FakeGoogle::exchange(const Pairs& form)
{
    auto wrong = check_keys(
        form, { "code", "client_id", "client_secret", "redirect_uri", "grant_type", "code_verifier" });
    if (!wrong.empty())
        return grant_error(400, "invalid_request", wrong);
    // Request shape and client values are checked before the scenario's token_status, so a wrong
    // request gets its own error even while a failure is scripted.
    if (form[1].second != m_client_id || form[2].second != m_client_secret)
        return grant_error(401, "invalid_client", "The OAuth client was not found.");
    // Held to the end, so no other request can append a token between the appends below and
    // token_answer().
    std::lock_guard lock(m_mutex);
    // Returns before the code is looked up, so the code survives a scripted failure and can still
    // be exchanged once the scenario changes.
    if (m_scenario.token_status != 0) {
        FakeResponse answer { m_scenario.token_status, {}, m_scenario.token_body };
        answer.hold = std::chrono::milliseconds(m_scenario.hold_token_ms);
        return answer;
    }
    auto pending = std::ranges::find(m_codes, form[0].second, &PendingCode::code);
    if (pending == m_codes.end())
        return grant_error(400, "invalid_grant", "Malformed auth code.");
    // A copy, because the erase on the next line invalidates the iterator while the checks below
    // still need the entry.
    PendingCode who = *pending;
    m_codes.erase(pending); // single use, whatever the outcome
    if (who.redirect_uri != form[3].second)
        return grant_error(400, "invalid_grant", "redirect_uri_mismatch");
    if (base64url_sha256(form[5].second) != who.challenge)
        return grant_error(400, "invalid_grant", "Invalid code verifier.");
    m_access_tokens.emplace_back(random_token("access-"), who);
    bool with_refresh = !m_scenario.omit_refresh_token;
    if (with_refresh)
        m_refresh_tokens.emplace_back(random_token("refresh-"), who);
    return token_answer(with_refresh, "");
}

// Unlike a code, a known refresh token is not used up: it stays in the list and works again. The
// new access token inherits its person.
FakeResponse FakeGoogle::refresh(const Pairs& form)
{
    auto wrong = check_keys(form, { "client_id", "client_secret", "refresh_token", "grant_type" });
    if (!wrong.empty())
        return grant_error(400, "invalid_request", wrong);
    if (form[0].second != m_client_id || form[1].second != m_client_secret)
        return grant_error(401, "invalid_client", "The OAuth client was not found.");
    std::lock_guard lock(m_mutex);
    if (m_scenario.token_status != 0) {
        FakeResponse answer { m_scenario.token_status, {}, m_scenario.token_body };
        answer.hold = std::chrono::milliseconds(m_scenario.hold_token_ms);
        return answer;
    }
    auto known
        = std::ranges::find(m_refresh_tokens, form[2].second, &std::pair<std::string, PendingCode>::first);
    if (known == m_refresh_tokens.end())
        return grant_error(400, "invalid_grant", "Token has been expired or revoked.");
    // Appending here leaves the iterator valid, since it points into m_refresh_tokens, a different
    // vector.
    m_access_tokens.emplace_back(random_token("access-"), known->second);
    return token_answer(false, m_scenario.refresh_answer_refresh_token);
}

FakeResponse FakeGoogle::user_info(const FakeRequest& request)
{
    std::string authorization = request.header("Authorization");
    std::lock_guard lock(m_mutex);
    // The header must match "Bearer " and the token exactly. The list is the only test: expires_in
    // is merely sent to the client, and no token ages here.
    auto known = std::ranges::find_if(
        m_access_tokens, [&](const auto& entry) { return authorization == "Bearer " + entry.first; });
    if (known == m_access_tokens.end())
        return grant_error(401, "invalid_token", "Invalid Credentials");
    const PendingCode& who = known->second;
    // The ordered variant keeps the keys as inserted: sub, email, name, picture. A field the
    // person lacks is left out instead of being sent as null.
    nlohmann::ordered_json body { { "sub", "1000" } };
    if (!who.email.empty())
        body["email"] = who.email;
    if (who.name)
        body["name"] = *who.name;
    if (who.picture)
        body["picture"] = *who.picture;
    return json_answer(200, body.dump());
}

FakeResponse FakeGoogle::control(const std::string& body)
{
    // With exceptions turned off, malformed text yields a discarded value, which is no object and
    // so gets the 400 below.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object())
        return { 400, {}, "control body must be a JSON object" };
    // Starts from the defaults, not from the current scenario. Posting {"deny":true} therefore
    // also undoes an earlier token_status.
    Scenario s;
    s.email = json.value("email", s.email);
    // An absent key keeps the default name, while null or another non-string removes the name from
    // the user info.
    if (json.contains("name"))
        s.name = json["name"].is_string() ? std::optional(json["name"].get<std::string>()) : std::nullopt;
    if (json.contains("picture"))
        s.picture
            = json["picture"].is_string() ? std::optional(json["picture"].get<std::string>()) : std::nullopt;
    s.omit_email = json.value("omit_email", false);
    s.deny = json.value("deny", false);
    s.forge_state = json.value("forge_state", "");
    s.omit_refresh_token = json.value("omit_refresh_token", false);
    // A JSON string whose content is JSON text: "60" makes token_answer() send the number 60, and
    // "" leaves the key out.
    s.expires_in = json.value("expires_in", s.expires_in);
    s.token_status = json.value("token_status", 0);
    s.token_body = json.value("token_body", "");
    s.hold_token_ms = json.value("hold_token_ms", 0);
    s.refresh_answer_refresh_token = json.value("refresh_answer_refresh_token", "");
    set_scenario(std::move(s));
    return { 200, {}, "ok" };
}

FakeResponse FakeGoogle::log_as_json() const
{
    nlohmann::json entries = nlohmann::json::array();
    // log() locks and returns a copy, so this must run without m_mutex held, and the loop needs no
    // lock.
    for (const auto& entry : log())
        entries.push_back({ { "method", entry.method }, { "path", entry.path },
            { "grant_type", entry.grant_type }, { "status", entry.status } });
    return json_answer(200, entries.dump());
}
