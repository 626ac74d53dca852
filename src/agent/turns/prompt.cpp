/*
 * Builds the text a worker is prompted with from a chat's stored messages. The transcript is
 * loaded first, then joined with the user's request. A chat without messages gives an empty
 * transcript, which the prompt replaces with a fixed sentence.
 */
#include "agent/turns/prompt.hpp"

#include "agent/turns/tool_context.hpp"
#include "agent/records/message.hpp"
#include "base/text.hpp"

#include <algorithm>

namespace {

constexpr std::size_t transcript_messages = 12;

std::string_view role_label(AgentMessageRole role)
{
    switch (role) {
    case AgentMessageRole::User:
        return "User";
    case AgentMessageRole::Assistant:
        return "Assistant";
    case AgentMessageRole::System:
        return "System";
    case AgentMessageRole::Tool:
        return "Tool";
    }
    return "User";
}

}

// Texts that differ only in letter case or in the width of their white space give the same key.
std::string rule_key(std::string_view text)
{
    return unicode_lower(collapse_white_space(text));
}

Result<std::string> load_chat_transcript(const AgentToolContext& context)
{
    auto messages = list_message(context.app, context.account_id, context.chat_id);
    if (!messages)
        return messages.error();
    // The min keeps the unsigned subtraction from wrapping: 30 messages start at index 18, while 5
    // give 5 - 5 = 0 and are all kept.
    std::size_t first = messages->size() - std::min(messages->size(), transcript_messages);
    std::string transcript;
    for (std::size_t index = first; index < messages->size(); ++index) {
        if (index > first)
            transcript += "\n\n";
        const auto& message = (*messages)[index];
        transcript += role_label(message.role);
        transcript += ": ";
        transcript += message.content;
    }
    return transcript;
}

std::string chat_history(std::string_view transcript)
{
    if (trim_white_space(transcript).empty())
        return "No prior messages.";
    return std::string(transcript);
}

std::string build_worker_prompt(std::string_view transcript, std::string_view request)
{
    return "Recent local chat history:\n" + chat_history(transcript) + "\n\nCurrent user request:\n"
        + std::string(request);
}
