#pragma once

#include "lib/commands/invocation.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

// Writing the answer of a command: a success as compact JSON (records as ordered_json in field
// order, nulls written, never omitted), a failure as the body's message unchanged.
// A value that cannot be written rejects with "JSON error: {}".

// Resolves with `value` written compactly; invalid UTF-8 in strings becomes U+FFFD.
void respond_json(const ReplyChannel& reply, const nlohmann::ordered_json& value);
void respond_json(const ReplyChannel& reply, const nlohmann::json& value);

// Resolves with null.
void respond_null(const ReplyChannel& reply);

// Any body result whose value converts to ordered_json via to_reply_json(value) or is void.
template <typename T>
void respond(const ReplyChannel& reply, const Result<T>& result);
void respond(const ReplyChannel& reply, const Result<void>& result);

#include "lib/commands/reply_impl.hpp"
