/*
 * Compares a command's answer with the shape declared for it and turns a successful answer that
 * does not fit into a failure naming the spot. shape_checked wraps the page's channel, so the
 * check runs when the command answers; mismatch_at then walks value and shape together, handing
 * records to record_mismatch, which calls it back for their fields. Between these functions an
 * empty string means a fit, and other text is the path and the difference.
 */
#include "commands/reply_conformance.hpp"

#include "commands/reply.hpp"

#include <algorithm>

namespace {

// The cut is at 80 bytes and may split a UTF-8 character; json_value_from_text replaces the broken
// tail when the message is sent.
std::string show(const nlohmann::json& value)
{
    auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return text.size() > 80 ? text.substr(0, 80) + "…" : text;
}

std::string mismatch_at(const std::string& path, const nlohmann::json& value,
    const nlohmann::ordered_json& shape, const ShapeBook& book);

std::string record_mismatch(
    const std::string& path, const nlohmann::json& value, const std::string& name, const ShapeBook& book)
{
    if (!value.is_object())
        return path + ": " + show(value) + " is not a " + name;
    if (!book.records.contains(name))
        return path + ": no record " + name + " is declared";
    const auto& fields = book.records.at(name);
    for (const auto& field : fields) {
        auto key = field.at("key").get<std::string>();
        auto found = value.find(key);
        // `optional` excuses only an absent key. A key present with null is still checked against
        // the field's shape and passes only if that shape takes null.
        if (found == value.end()) {
            if (field.value("optional", false))
                continue;
            return path + "." + key + ": missing from " + name;
        }
        if (auto why = mismatch_at(path + "." + key, *found, field.at("shape"), book); !why.empty())
            return why;
    }
    // The loop above looks only for declared fields, so extra keys in the value need this second
    // pass.
    for (const auto& [key, _] : value.items()) {
        bool declared
            = std::ranges::any_of(fields, [&](const auto& field) { return field.at("key") == key; });
        if (!declared)
            return path + "." + key + ": not a field of " + name;
    }
    return {};
}

// A shape is either a bare kind name or an object told apart by the key it holds. The path grows
// on the way down: element 2 of a field `items` is reported as reply.items[2].
std::string mismatch_at(const std::string& path, const nlohmann::json& value,
    const nlohmann::ordered_json& shape, const ShapeBook& book)
{
    auto fail = [&](const std::string& wanted) { return path + ": " + show(value) + " is not " + wanted; };
    if (shape.is_string()) {
        auto kind = shape.get<std::string>();
        bool fits = kind == "unknown" || (kind == "string" && value.is_string())
            || (kind == "number" && value.is_number()) || (kind == "boolean" && value.is_boolean())
            || (kind == "null" && value.is_null());
        return fits ? std::string() : fail("a " + kind);
    }
    if (shape.contains("literal"))
        return value == shape.at("literal").get<std::string>() ? std::string()
                                                               : fail(shape.at("literal").dump());
    if (shape.contains("nullable"))
        return value.is_null() ? std::string() : mismatch_at(path, value, shape.at("nullable"), book);
    if (shape.contains("array")) {
        if (!value.is_array())
            return fail("an array");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto why
                = mismatch_at(path + "[" + std::to_string(i) + "]", value[i], shape.at("array"), book);
                !why.empty())
                return why;
        return {};
    }
    if (shape.contains("oneOf")) {
        // One fitting alternative is enough; the reasons the others failed are dropped, and a
        // failure lists the whole set.
        for (const auto& each : shape.at("oneOf"))
            if (mismatch_at(path, value, each, book).empty())
                return {};
        return fail("any of " + shape.at("oneOf").dump());
    }
    if (shape.contains("enum")) {
        auto name = shape.at("enum").get<std::string>();
        bool known = false;
        // A name the book lacks leaves `known` false, so an undeclared enumeration is reported
        // like a wrong value.
        if (value.is_string() && book.enums.contains(name))
            for (const auto& each : book.enums.at(name))
                known = known || each.get<std::string>() == value.get<std::string>();
        return known ? std::string() : fail("one of " + name);
    }
    if (shape.contains("record"))
        return record_mismatch(path, value, shape.at("record").get<std::string>(), book);
    return path + ": a shape it cannot read: " + shape.dump();
}

} // namespace

std::string shape_mismatch(
    const nlohmann::json& value, const nlohmann::ordered_json& shape, const ShapeBook& book)
{
    return mismatch_at("reply", value, shape, book);
}

ReplyChannel shape_checked(ReplyChannel page, std::string name, ShapeOf shape)
{
    // The new channel has its own answered state and forwards to the page's. A failed answer
    // passes through unchecked, with its kind.
    return ReplyChannel([page = std::move(page), name = std::move(name), shape](CommandReply answer) {
        if (answer.ok) {
            ShapeBook book;
            // This has to come before the comparison, which looks up in `book` the records and
            // enumerations that `wanted` names.
            auto wanted = shape(book);
            // With exceptions off, text that does not parse gives a discarded value, which is
            // neither null nor any JSON type, so a shape asking for a definite type reports it.
            auto value = nlohmann::json::parse(answer.json, nullptr, false);
            if (auto why = shape_mismatch(value, wanted, book); !why.empty())
                answer = CommandReply { .ok = false,
                    .json
                    = json_value_from_text("The answer of " + name + " leaves its declared shape: " + why) };
        }
        page.send(std::move(answer));
    });
}
