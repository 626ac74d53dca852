#include "commands/reply.hpp"

namespace {

// The replace handler turns every invalid UTF-8 sequence into U+FFFD: one bad subject must not
// fail a whole list. What can still throw is a writer fault of ours; it becomes the page's error.
template <typename Json> void write_reply(const ReplyChannel& reply, const Json& value)
{
    std::string text;
    try {
        text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const nlohmann::json::exception& error) {
        return reply.reject(std::string("JSON error: ") + error.what());
    }
    reply.resolve(std::move(text));
}

} // namespace

std::string json_value_from_text(std::string_view text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void respond_json(const ReplyChannel& reply, const nlohmann::ordered_json& value)
{
    write_reply(reply, value);
}

void respond_json(const ReplyChannel& reply, const nlohmann::json& value)
{
    write_reply(reply, value);
}

void respond_null(const ReplyChannel& reply)
{
    reply.resolve("null");
}

void respond(const ReplyChannel& reply, const Result<void>& result)
{
    if (!result)
        return reply.reject(result.error());
    respond_null(reply);
}
