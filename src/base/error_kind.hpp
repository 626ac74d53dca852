#pragma once

#include "base/enum_table.hpp"

#include <array>
#include <string_view>

// What a failure means to the page beyond its words, set where the failure arises: the page signs an
// account out, shows the keyring trouble or backs off by it, never by reading the message.
enum class ErrorKind {
    SignedOut, // the account has no usable sign-in ("Not authenticated", no refresh token)
    GrantRevoked, // Google refused the refresh token: the sign-in was revoked or has expired
    KeyringUnavailable, // the credential store is locked, unreachable or not answering
    RenewalFailing, // renewing the access token failed for a passing reason
    Count,
};

inline constexpr EnumTable<ErrorKind> error_kinds { {
    { ErrorKind::SignedOut, "signed_out" },
    { ErrorKind::GrantRevoked, "grant_revoked" },
    { ErrorKind::KeyringUnavailable, "keyring_unavailable" },
    { ErrorKind::RenewalFailing, "renewal_failing" },
} };
static_assert(is_enum_table(error_kinds));
inline constexpr auto error_kind_names = enum_names(error_kinds);
