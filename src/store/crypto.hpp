#pragma once

#include "base/result.hpp"
#include "store/data_key.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One sealed value as its two blob columns: a fresh 12-byte nonce, and the AES-256-GCM ciphertext
// followed by its 16-byte tag. No associated data: the label given when opening only names the
// field in failure texts.
struct EncryptedValue {
    std::vector<std::uint8_t> nonce;
    std::vector<std::uint8_t> ciphertext;
};

using Nonce = std::array<std::uint8_t, 12>;

// Seals `plaintext` under `key` with the given nonce; "Failed to encrypt local agent data" when the
// cipher refuses. Callers other than tests use encrypt_bytes, which draws the nonce.
Result<EncryptedValue> seal_with_nonce(
    const DataKey& key, const Nonce& nonce, std::span<const std::uint8_t> plaintext);

// Seals bytes (text: its UTF-8 bytes) with a new random nonce.
Result<EncryptedValue> encrypt_bytes(const DataKey& key, std::span<const std::uint8_t> plaintext);
Result<EncryptedValue> encrypt_text(const DataKey& key, std::string_view text);

// Seals the compact JSON text of `value`; a value nested deeper than 64 levels fails with
// json_limits_text, one the writer refuses (invalid UTF-8) with the writer's message.
Result<EncryptedValue> encrypt_json(const DataKey& key, const nlohmann::json& value);

// Opens a sealed value: "Invalid {label} nonce" for a nonce of other than 12 bytes, "Failed to
// decrypt {label}" for a wrong key, any changed byte or a ciphertext shorter than the tag.
Result<std::vector<std::uint8_t>> decrypt_bytes(
    const DataKey& key, const EncryptedValue& value, std::string_view label);

// decrypt_bytes, then one JSON value parsed within the JSON limits (json_limits_text past them, the
// parser's message on other failures).
Result<nlohmann::json> decrypt_json(const DataKey& key, const EncryptedValue& value, std::string_view label);

// decrypt_bytes, then checked to be UTF-8.
Result<std::string> decrypt_string(const DataKey& key, const EncryptedValue& value, std::string_view label);

// The labels of the sealed fields, one per table column pair.
namespace seal_label {
inline constexpr std::string_view agent_config = "agent config";
inline constexpr std::string_view chat_title = "chat title";
inline constexpr std::string_view chat_message_parts = "chat message parts";
inline constexpr std::string_view agent_activity = "agent activity";
inline constexpr std::string_view agent_activity_metadata = "agent activity metadata";
inline constexpr std::string_view agent_rule = "agent rule";
inline constexpr std::string_view agent_rule_proposal = "agent rule proposal";
inline constexpr std::string_view action_item_title = "agent action item title";
inline constexpr std::string_view action_item_subtitle = "agent action item subtitle";
inline constexpr std::string_view action_item_metadata = "agent action item metadata";
inline constexpr std::string_view unsubscribe_sender_name = "unsubscribe sender name";
inline constexpr std::string_view unsubscribe_sender_email = "unsubscribe sender email";
inline constexpr std::string_view unsubscribe_domain = "unsubscribe domain";
inline constexpr std::string_view unsubscribe_url = "unsubscribe url";
inline constexpr std::string_view unsubscribe_reason = "unsubscribe reason";
}

// The nonce and ciphertext columns of an optional sealed value: both NULL when there is none.
struct OptionalSeal {
    std::optional<std::vector<std::uint8_t>> nonce;
    std::optional<std::vector<std::uint8_t>> ciphertext;
};
OptionalSeal columns_of(std::optional<EncryptedValue> sealed);

// An optional text sealed with a new nonce; none gives both columns NULL.
Result<OptionalSeal> seal_optional(const DataKey& key, const std::optional<std::string>& text);
