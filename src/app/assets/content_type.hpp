#pragma once

#include <optional>
#include <string_view>

// The type a file's leading bytes give away (images, archives, fonts, audio, video, executables,
// and HTML, XML and shell-script text), or nothing when they show no known signature.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

// The type an app:// response is served with: the sniffed type unless the path ends in ".svg",
// else the one the path's extension names (lower case as written).
std::string_view content_type_for(std::string_view path, std::string_view bytes);
