#include "agent/records/config_normalize.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <set>

std::vector<std::string> normalize_label_ids(const std::vector<std::string>& ids)
{
    std::vector<std::string> kept;
    std::set<std::string_view> seen;
    for (const auto& id : ids) {
        auto trimmed = trim_white_space(id);
        if (trimmed.empty() || !seen.insert(trimmed).second)
            continue;
        kept.emplace_back(trimmed);
    }
    return kept;
}

std::vector<AgentCapability> normalize_capabilities(const std::vector<AgentCapability>& capabilities)
{
    std::vector<AgentCapability> kept;
    for (auto capability : capabilities)
        if (std::find(kept.begin(), kept.end(), capability) == kept.end())
            kept.push_back(capability);
    if (std::find(kept.begin(), kept.end(), AgentCapability::Read) == kept.end())
        kept.insert(kept.begin(), AgentCapability::Read);
    if (std::find(kept.begin(), kept.end(), AgentCapability::Unsubscribe) == kept.end())
        kept.push_back(AgentCapability::Unsubscribe);
    return kept;
}

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    auto trimmed = trim_white_space(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::vector<AgentRule> normalize_rules(const std::vector<AgentRule>& rules)
{
    std::vector<AgentRule> kept;
    std::set<std::string> keys;
    for (const auto& rule : rules) {
        auto trimmed = trim_white_space(rule.text);
        if (trimmed.empty() || !keys.insert(collapse_whitespace(trimmed)).second)
            continue;
        kept.push_back({ rule.id, std::string(trimmed) });
    }
    return kept;
}

std::string collapse_whitespace(std::string_view text)
{
    return collapse_white_space(text);
}
