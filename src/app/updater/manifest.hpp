#pragma once

#include "app/config/app_context.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>

// The update server's answer to a check: 204 for nothing to offer, 200 with
// {version, notes?, pub_date?, url, signature (base64 of the .minisig file)}.
struct UpdateManifest {
    SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url; // https
    std::string signature; // the .minisig file's text
};

// The endpoint template with {{target}}, {{arch}} and {{current_version}} filled in (percent-encoded).
std::string fill_endpoint(std::string_view endpoint_template, std::string_view current_version);

// nullopt for 204; an error for any other status but 200 ("Update check failed: HTTP <status>") and
// for a body that is not such a manifest.
Result<std::optional<UpdateManifest>> read_manifest(long status, std::string_view body);

// The trusted comment a package of `version` must be signed with: it binds the unsigned version
// of the manifest to the signed package.
std::string expected_trusted_comment(std::string_view version);
