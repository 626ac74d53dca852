#pragma once

#include "base/result.hpp"
#include "commands/invocation.hpp"
#include "commands/reply_shape.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Writing the answer of a command: a success as compact JSON text, a failure as the body's message
// unchanged (a JSON string). Invalid UTF-8 in any string becomes U+FFFD rather than failing the whole
// reply; a value that still cannot be written rejects with "JSON error: {}".
//
// What a result becomes:
//   Result<void> → null;  bool → true/false;  integers → decimal;  std::string → a JSON string;
//   Secret → a JSON string (the page asked for that token);
//   std::optional<T> → null or T;  std::vector<T> → an array in order ([] when empty);
//   nlohmann::ordered_json → as built (records: keys in field order, absent optional fields as null);
//   nlohmann::json → objects with keys in ascending byte order (the form for JSON a record holds);
//   an enumeration with bridge_enum → its name;  a record with reply_fields → write_record;
//   any other type R → to_reply_json(const R&) -> nlohmann::ordered_json, found by argument lookup.
// (commands/reply_shape.hpp declares records and enumerations.)

// The JSON string holding `text` unchanged: how an error message becomes the page's rejection.
std::string json_value_from_text(std::string_view text);

void respond_json(const ReplyChannel& reply, const nlohmann::ordered_json& value);
void respond_json(const ReplyChannel& reply, const nlohmann::json& value);
void respond_null(const ReplyChannel& reply);

template <typename T> void respond(const ReplyChannel& reply, const Result<T>& result);
void respond(const ReplyChannel& reply, const Result<void>& result);

// The reply form of one value, by the rules above.
template <typename T> nlohmann::ordered_json reply_json(const T& value);

// A declared record's reply: its fields in declared order, each by the rules above.
template <typename Record, typename... Fields>
nlohmann::ordered_json write_record(const ReplyRecord<Record, Fields...>& declared, const Record& record);

#include "commands/reply_impl.hpp"
