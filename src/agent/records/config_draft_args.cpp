#include "agent/records/config_draft_args.hpp"

#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// Whether a field may be left out of a record's object form.
enum class Presence { Required, MayBeMissing };

// One field of a record: its JSON key, whether it may be left out of the object form, and how its
// value lands in the record.
template <typename Record> struct Field {
    std::string_view key;
    Presence presence;
    Result<void> (*read)(const nlohmann::json& value, Record& record);
};

template <typename T, typename Record, T Record::*member>
Result<void> read_into(const nlohmann::json& value, Record& record)
{
    auto read = ArgTraits<T>::read(value);
    if (!read)
        return read.error();
    record.*member = std::move(read).value();
    return {};
}

// A record reads the way records are read everywhere in the core's JSON: an object in any key order,
// or an array of exactly its fields in order; the first fault wins and is reported on its own.
template <typename Record, std::size_t N>
Result<Record> read_record(
    const nlohmann::json& value, const std::array<Field<Record>, N>& fields, std::string_view record_name)
{
    std::string expected = "struct " + std::string(record_name);
    Record record;
    if (value.is_array()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= value.size())
                return Error { "invalid length " + std::to_string(value.size()) + ", expected " + expected
                    + " with " + std::to_string(N) + " elements" };
            if (auto read = fields[i].read(value[i], record); !read)
                return read.error();
        }
        if (value.size() > N)
            return Error { "invalid length " + std::to_string(value.size())
                + ", expected fewer elements in array" };
        return record;
    }
    if (!value.is_object())
        return Error { invalid_type(value, expected) };

    std::array<bool, N> present {};
    for (const auto& [key, field_value] : value.items()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].key != key)
                continue;
            if (auto read = fields[i].read(field_value, record); !read)
                return read.error();
            present[i] = true;
        }
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!present[i] && fields[i].presence == Presence::Required)
            return Error { "missing field `" + std::string(fields[i].key) + "`" };
    return record;
}

template <typename T> constexpr bool is_vector = false;
template <typename T> constexpr bool is_vector<std::vector<T>> = true;

template <typename T> Result<std::vector<T>> read_list(const nlohmann::json& value)
{
    if (!value.is_array())
        return Error { invalid_type(value, "a sequence") };
    std::vector<T> list;
    for (const auto& element : value) {
        auto item = ArgTraits<T>::read(element);
        if (!item)
            return item.error();
        list.push_back(std::move(item).value());
    }
    return list;
}

template <typename T, typename Record, std::vector<T> Record::*member>
Result<void> read_list_into(const nlohmann::json& value, Record& record)
{
    auto list = read_list<T>(value);
    if (!list)
        return list.error();
    record.*member = std::move(list).value();
    return {};
}

template <auto member> Result<void> read_member(const nlohmann::json& value, AgentConfigDraft& draft)
{
    using T = std::remove_cvref_t<decltype(draft.*member)>;
    if constexpr (is_vector<T>)
        return read_list_into<typename T::value_type, AgentConfigDraft, member>(value, draft);
    else
        return read_into<T, AgentConfigDraft, member>(value, draft);
}

// Only `ollamaModel` may be left out of a draft: an older stored record may lack a field, the page
// never does.
constexpr auto draft_fields = std::apply(
    [](const auto&... field) {
        return std::array<Field<AgentConfigDraft>, sizeof...(field)> { Field<AgentConfigDraft> { field.key,
            field.presence == FieldPresence::MayBeMissing ? Presence::MayBeMissing : Presence::Required,
            read_member<std::remove_cvref_t<decltype(field)>::member> }... };
    },
    agent_config_draft_fields);

constexpr std::array<Field<AgentRule>, 2> rule_fields { {
    { "id", Presence::Required, read_into<std::string, AgentRule, &AgentRule::id> },
    { "text", Presence::Required, read_into<std::string, AgentRule, &AgentRule::text> },
} };

} // namespace

Result<AgentConfigDraft> ArgTraits<AgentConfigDraft>::read(const nlohmann::json& value)
{
    return read_record(value, draft_fields, "AgentConfigDraft");
}

Result<AgentRule> ArgTraits<AgentRule>::read(const nlohmann::json& value)
{
    return read_record(value, rule_fields, "AgentRule");
}
