#pragma once

#include "commands/invocation.hpp"
#include "commands/reply_shape.hpp"

#include <nlohmann/json.hpp>

#include <string>

// Where `value` (a reply or payload as the page receives it) leaves `shape`, whose records and
// enumerations are in `book`: "" when it has the shape, else the path and what differs
// ("[0].kind: \"x\" is not one of ActivityKind"). A record's keys must be its fields, each present
// unless it may be left out; their order is not checked.
std::string shape_mismatch(
    const nlohmann::json& value, const nlohmann::ordered_json& shape, const ShapeBook& book);

// Answers through `page` once a successful answer is seen to have `shape`; one that leaves it fails
// the call instead: "The answer of {name} leaves its declared shape: {where}". Test-hook builds put
// it around every command and plugin call, so the tests that drive the real core hold each answer
// to the shape the page's generated types were made from.
ReplyChannel shape_checked(ReplyChannel page, std::string name, ShapeOf shape);
