/*
 * Turns the label ids, capabilities, model text and rules of a configuration into one normal form.
 * normalize_draft applies the helpers to a draft in place, while each helper builds a fresh result
 * and leaves its input alone. The list helpers walk their input once from the front, so the first
 * of several equal entries decides both the position and the spelling that stay.
 */
#include "agent/records/config_normalize.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <set>

std::vector<std::string> normalize_label_ids(const std::vector<std::string>& ids)
{
    std::vector<std::string> kept;
    // Holds views and not copies, so the texts they point at must stay unchanged until the loop
    // ends.
    std::set<std::string_view> seen;
    for (const auto& id : ids) {
        auto trimmed = trim_white_space(id);
        // The blank test comes first, so a blank never enters the set; " a", "a", "" gives just
        // "a".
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
        if (std::ranges::find(kept, capability) == kept.end())
            kept.push_back(capability);
    // Captures `kept` by reference, so each test sees what was inserted before it.
    auto missing
        = [&](const AgentCapabilityRow& row) { return std::ranges::find(kept, row.value) == kept.end(); };
    // Backwards, so that locked-first capabilities keep the table's order among themselves.
    for (auto row = agent_capabilities.rbegin(); row != agent_capabilities.rend(); ++row)
        if (row->lock == CapabilityLock::First && missing(*row))
            kept.insert(kept.begin(), row->value);
    // Forwards this time, because each push_back lands behind the one before.
    for (const auto& row : agent_capabilities)
        if (row.lock == CapabilityLock::Last && missing(row))
            kept.push_back(row.value);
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
        // The collapsed text is only the key: "Be  brief" followed by "Be brief" keeps the first,
        // with both its blanks.
        if (trimmed.empty() || !keys.insert(collapse_whitespace(trimmed)).second)
            continue;
        kept.push_back({ rule.id, std::string(trimmed) });
    }
    return kept;
}

void normalize_draft(AgentConfigDraft& draft)
{
    // The two label lists are normalised apart, so an id may stay in both.
    draft.included_label_ids = normalize_label_ids(draft.included_label_ids);
    draft.excluded_label_ids = normalize_label_ids(draft.excluded_label_ids);
    draft.capabilities = normalize_capabilities(draft.capabilities);
    draft.ollama_model = normalize_optional_text(draft.ollama_model);
    draft.rules = normalize_rules(draft.rules);
}

std::string collapse_whitespace(std::string_view text)
{
    return collapse_white_space(text);
}
