/*
 * Fetches the model list from the configured Ollama origin and turns its JSON into summaries.
 * list_ollama_models makes the request and sorts out transport and status failures;
 * read_ollama_models then checks the body and passes each entry to read_entry. Missing or null
 * members are tolerated, but a member of the wrong type fails the whole list, with one common
 * prefix on the message.
 */
#include "agent/providers/ollama/models.hpp"

#include "base/json_description.hpp"
#include "base/strict_json.hpp"
#include "mail/net/http_status.hpp"
#include "platform/app_handle.hpp"
#include "platform/http_client.hpp"
#include "platform/settings.hpp"

#include <chrono>

namespace {

constexpr std::string_view unreadable_prefix = "Could not read Ollama models: ";

Error unreadable(std::string_view why)
{
    return Error { std::string(unreadable_prefix) + std::string(why) };
}

// A member that may be missing or null; otherwise it must be a string.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key)
{
    auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return std::optional<std::string> {};
    if (!member->is_string())
        return unreadable(invalid_type(*member, "a string"));
    return std::optional<std::string>(member->get<std::string>());
}

// Two ways to yield no summary: an error, which makes the caller give up the whole list, and an
// empty optional, which makes it skip just this entry.
Result<std::optional<OllamaModelSummary>> read_entry(const nlohmann::json& entry)
{
    if (!entry.is_object())
        return unreadable(invalid_type(entry, "a map"));
    auto name = optional_text(entry, "name");
    if (!name)
        return name.error();
    auto model = optional_text(entry, "model");
    if (!model)
        return model.error();
    std::optional<std::string> family, parameter_size;
    // Missing or null details leave family and size unset; any other value that is not an object
    // is an error.
    if (auto details = entry.find("details"); details != entry.end() && !details->is_null()) {
        if (!details->is_object())
            return unreadable(invalid_type(*details, "a map"));
        auto read_family = optional_text(*details, "family");
        if (!read_family)
            return read_family.error();
        auto read_size = optional_text(*details, "parameter_size");
        if (!read_size)
            return read_size.error();
        family = std::move(*read_family);
        parameter_size = std::move(*read_size);
    }
    // Comes after the type checks, so an entry without both names still fails the list when its
    // details are malformed.
    if (!name->has_value() && !model->has_value())
        return std::optional<OllamaModelSummary> {};
    // Each name stands in for the other: an entry with only "name":"a" gets name "a" and model
    // "a". One of the two is present here, so the empty string never ends up in a summary. Both
    // are copied, not moved, because each is read twice.
    OllamaModelSummary summary { name->value_or(model->value_or("")), model->value_or(name->value_or("")),
        std::move(family), std::move(parameter_size) };
    return std::optional<OllamaModelSummary>(std::move(summary));
}

// http or https, as the origin says; loopback never goes through a proxy either way.
std::string protocols_of(std::string_view origin)
{
    // Everything that does not start with "https:" counts as http, so the client is given exactly
    // one protocol.
    return origin.starts_with("https:") ? "https" : "http";
}

}

Result<std::vector<OllamaModelSummary>> read_ollama_models(std::string_view body)
{
    auto parsed = parse_strict_json(body);
    if (!parsed)
        return unreadable(parsed.error().message);
    if (!parsed->is_object())
        return unreadable(invalid_type(*parsed, "a map"));
    std::vector<OllamaModelSummary> summaries;
    auto models = parsed->find("models");
    // No list means no models, which is an empty success and not an error.
    if (models == parsed->end() || models->is_null())
        return summaries;
    if (!models->is_array())
        return unreadable(invalid_type(*models, "a sequence"));
    for (const auto& entry : *models) {
        auto summary = read_entry(entry);
        // Summaries read so far are dropped with the error; no partial list is returned.
        if (!summary)
            return summary.error();
        if (*summary)
            summaries.push_back(std::move(**summary));
    }
    return summaries;
}

Task<Result<std::vector<OllamaModelSummary>>> list_ollama_models(const AppHandle& app)
{
    HttpClientOptions options;
    options.total_timeout = std::chrono::seconds(2);
    options.connect_timeout = std::chrono::seconds(2);
    // 8 MiB, 8388608 bytes.
    options.max_body_bytes = 8 << 20;
    options.protocols = protocols_of(app.settings.ollama_origin);
    HttpClient client(app.runtime, app.settings, std::move(options));
    HttpRequest request;
    // The path is appended as it stands, so an origin ending in a slash would give a double slash.
    request.url = app.settings.ollama_origin + "/api/tags";
    auto response = co_await client.send(std::move(request));
    // The client's own error is replaced by this one text, whatever the cause.
    if (!response)
        co_return Error { "Ollama is not reachable." };
    if (!is_success_status(response->status))
        co_return Error { "Ollama returned " + std::to_string(response->status) + " "
            + std::string(reason_phrase(response->status)) + "." };
    co_return read_ollama_models(response->body);
}
