/*
 * Builds the URL of an update check, turns the server's answer into an UpdateManifest and gives
 * the trusted comment that a package's signature has to carry. An answer passes through status,
 * strict JSON and field checks, and the first failure ends the reading with its message. No
 * signature is verified here: the manifest only hands on the decoded signature text. The same two
 * platform constants fill the endpoint and the trusted comment, so both name one platform.
 */
#include "app/updater/manifest.hpp"

#include "base/base64.hpp"
#include "base/percent.hpp"
#include "base/strict_json.hpp"

namespace {

constexpr char target[] = "linux";
constexpr char arch[] = "x86_64";

void replace_all(std::string& text, std::string_view placeholder, std::string_view value)
{
    // The search resumes behind the inserted value, so a value that contains the placeholder is
    // not filled again and the loop still ends.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

std::string encoded(std::string_view value)
{
    return percent_encode(value, [](unsigned char c) { return !is_unreserved(c); });
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& manifest, const char* key)
{
    auto found = manifest.find(key);
    // An absent key and an explicit null both give nullopt; read_manifest decides which fields may
    // be missing.
    if (found == manifest.end() || found->is_null())
        return std::optional<std::string> {};
    if (!found->is_string())
        return Error { std::string("Invalid update manifest: `") + key + "` is not text" };
    return std::optional<std::string>(found->get<std::string>());
}

} // namespace

std::string fill_endpoint(std::string_view endpoint_template, std::string_view current_version)
{
    std::string url(endpoint_template);
    replace_all(url, "{{target}}", encoded(target));
    replace_all(url, "{{arch}}", encoded(arch));
    replace_all(url, "{{current_version}}", encoded(current_version));
    return url;
}

Result<std::optional<UpdateManifest>> read_manifest(long status, std::string_view body)
{
    if (status == 204)
        return std::optional<UpdateManifest> {};
    if (status != 200)
        return Error { "Update check failed: HTTP " + std::to_string(status) };
    auto json = parse_strict_json(body);
    if (!json)
        return Error { "Invalid update manifest: " + json.error().message };
    if (!json->is_object())
        return Error { "Invalid update manifest: not a JSON object" };

    auto version_text = json->find("version");
    if (version_text == json->end() || !version_text->is_string())
        return Error { "Invalid version in update manifest" };
    auto version = parse_semantic_version(version_text->get<std::string>());
    if (!version)
        return Error { "Invalid version in update manifest" };

    auto notes = optional_text(*json, "notes");
    if (!notes)
        return notes.error();
    auto pub_date = optional_text(*json, "pub_date");
    if (!pub_date)
        return pub_date.error();
    auto url = optional_text(*json, "url");
    if (!url)
        return url.error();
    // The Result is known to hold a value by now; this tests the optional inside it.
    if (!*url)
        return Error { "Invalid update manifest: `url` is missing" };
    if (!(*url)->starts_with("https://"))
        return Error { "The update package URL must use https" };
    auto signature = optional_text(*json, "signature");
    if (!signature)
        return signature.error();
    if (!*signature)
        return Error { "Invalid update manifest: `signature` is missing" };
    // This takes off only the outer base64 around the whole .minisig file; the base64 of its lines
    // is decoded by parse_minisign_signature.
    auto signature_file = base64_decode(**signature);
    if (!signature_file)
        return Error { "Invalid update manifest: `signature` is not base64" };

    return std::optional<UpdateManifest>(UpdateManifest {
        .version = std::move(*version),
        .notes = std::move(*notes),
        .pub_date = std::move(*pub_date),
        .url = std::move(**url),
        .signature = std::string(signature_file->begin(), signature_file->end()),
    });
}

std::string expected_trusted_comment(std::string_view version)
{
    // Version 1.4.0 gives "tallowmere 1.4.0 linux x86_64". The updater compares the whole string,
    // so a changed space or order here would reject packages signed with the present form.
    return "tallowmere " + std::string(version) + " " + target + " " + arch;
}
