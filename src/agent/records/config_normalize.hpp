#pragma once

#include "agent/records/agent_config_draft.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The normal form every loaded and saved configuration is in. Trimming removes Unicode white space;
// comparisons are byte for byte (case matters), so "be brief" and "Be brief" are two rules.

// Trimmed, blanks dropped, the first of equal ids kept.
std::vector<std::string> normalize_label_ids(const std::vector<std::string>& ids);

// The first of each value kept, in order; a locked capability that is missing is put first or
// appended as its row says (`read` first, `unsubscribe` last; a present one stays where it is).
std::vector<AgentCapability> normalize_capabilities(const std::vector<AgentCapability>& capabilities);

// Trimmed; blank becomes none.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text);

// Texts trimmed (inner white space kept), blank rules dropped, and of rules with the same
// collapse_whitespace key only the first kept, ids unchanged.
std::vector<AgentRule> normalize_rules(const std::vector<AgentRule>& rules);

// The label ids, capabilities, model and rules of `draft` each in their normal form above.
void normalize_draft(AgentConfigDraft& draft);

// The words of `text` joined by one blank; case unchanged. A blank text gives "".
std::string collapse_whitespace(std::string_view text);
