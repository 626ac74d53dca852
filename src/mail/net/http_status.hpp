#pragma once

#include <string_view>

// The reason phrase that the IANA status code registry gives `code` ("Not Found" for 404), or
// "<unknown status code>". HTTP/2 answers carry no reason phrase, so it never comes from the wire.
std::string_view reason_phrase(long code);
