#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/shared_list.h"

namespace orvelle {

// A JSON number as an integer: fractions truncate toward zero, values beyond the 64-bit range
// saturate, non-finite numbers and anything that is not a number give none.
std::optional<int64_t> asIntOrNull(const Json& value);

// A JSON number as a double; anything else gives none.
std::optional<double> asDoubleOrNull(const Json& value);

// A JSON boolean as a bool; anything else (including the numbers 0 and 1) gives none.
std::optional<bool> asBoolOrNull(const Json& value);

// asDoubleOrNull, kept only when finite and above 0.
std::optional<double> asPositiveDoubleOrNull(const Json& value);

// The text of a JSON string; anything else gives none.
std::optional<std::string> asTextOrNull(const Json& value);

// asDoubleOrNull, kept only when finite.
std::optional<double> asFiniteDoubleOrNull(const Json& value);

// For a JSON array: each element that is an object, read by `reader`, in order; other elements
// are skipped. Anything that is not an array gives an empty list. At most `maxCount` elements are
// read (the first ones), so a huge list from outside cannot make every later use slow.
template <typename Reader>
auto readJsonObjectList(const Json& value, Reader reader, std::size_t maxCount = SIZE_MAX)
    -> std::vector<decltype(reader(value))> {
    std::vector<decltype(reader(value))> list;
    if (!value.is_array()) {
        return list;
    }
    for (const auto& element : value) {
        if (list.size() >= maxCount) {
            break;
        }
        if (element.is_object()) {
            list.push_back(reader(element));
        }
    }
    return list;
}

// readJsonObjectList of a record type with `static Ptr fromJson(const Json&)`, as a SharedList.
template <typename Record>
SharedList<typename Record::Ptr> readSharedRecordList(const Json& value) {
    return makeSharedList(readJsonObjectList(value, Record::fromJson));
}

// A JSON number as a double, or a text that is a whole floating-point number once white space is
// trimmed ("1500", " 2.5e3 ", "+7"); anything else gives none.
std::optional<double> parseDoubleOrNull(const Json& value);
// The text part of parseDoubleOrNull: a whole floating-point number once white space is trimmed.
// "nan" and "inf" read as such; a value beyond the double range gives none.
std::optional<double> parseDoubleText(std::string_view text);

// For a JSON object: each entry whose value is itself an object, in document order. Anything
// that is not an object gives an empty map.
JsonMap jsonMapsByKey(const Json& value);

// The member `key` of an object, or a null value when `object` is not an object or lacks it.
const Json& jsonMember(const Json& object, std::string_view key);

// Forgiving member readers of an object: a missing member, a null or a value of another kind
// gives `fallback`. Integers as asIntOrNull (truncated, saturated), doubles only when finite.
int64_t intMemberOr(const Json& object, std::string_view key, int64_t fallback);
double doubleMemberOr(const Json& object, std::string_view key, double fallback);
std::string textMemberOr(const Json& object, std::string_view key, const std::string& fallback);

// intMemberOr / doubleMemberOr limited to [low, high] after the fallback; the ...OrNull forms
// give none for a missing or unusable member.
int64_t clampedIntMemberOr(const Json& object, std::string_view key, int64_t fallback, int64_t low, int64_t high);
std::optional<int64_t> clampedIntMemberOrNull(const Json& object, std::string_view key, int64_t low, int64_t high);
double clampedDoubleMemberOr(const Json& object, std::string_view key, double fallback, double low, double high);
std::optional<double> clampedDoubleMemberOrNull(const Json& object, std::string_view key, double low, double high);

// True only when the member is the JSON literal true.
bool isTrueMember(const Json& object, std::string_view key);

// The member read by `reader` when it is a JSON object; otherwise none.
template <typename Reader>
auto objectMemberOrNull(const Json& object, std::string_view key, Reader reader)
    -> std::optional<decltype(reader(object))> {
    const Json& value = jsonMember(object, key);
    if (!value.is_object()) {
        return std::nullopt;
    }
    return reader(value);
}

// Thrown by the strict readers: a present value of the wrong kind. Each document reader turns it
// into its own failure message.
class StrictReadError : public std::runtime_error {
public:
    explicit StrictReadError(const std::string& key);
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

// Strict readers: absent or null gives the fallback, a value of another kind throws.
std::string strictText(const Json& object, std::string_view key, const std::string& fallback);
std::optional<std::string> strictTextOrNull(const Json& object, std::string_view key);
// strictText for identifiers: absent or null gives a new identifier (newId).
std::string strictTextOrNewId(const Json& object, std::string_view key);
bool strictFlag(const Json& object, std::string_view key, bool fallback);
std::optional<int64_t> strictNumberOrNull(const Json& object, std::string_view key);

// Enumeration by exact, case-sensitive name; `names` lists the values in declaration order,
// so a value's index is its underlying number. Unknown names and non-text give none.
template <typename Enum, std::size_t Count>
std::optional<Enum> enumFromNameOrNull(const Json& value, const std::array<std::string_view, Count>& names) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t index = 0; index < Count; ++index) {
        if (names[index] == text) {
            return static_cast<Enum>(index);
        }
    }
    return std::nullopt;
}

// enumFromNameOrNull with `fallback` for unknown names and non-text.
template <typename Enum, std::size_t Count>
Enum enumFromName(const Json& value, const std::array<std::string_view, Count>& names, Enum fallback) {
    return enumFromNameOrNull<Enum>(value, names).value_or(fallback);
}

template <typename Enum, std::size_t Count>
std::string_view enumName(Enum value, const std::array<std::string_view, Count>& names) {
    return names.at(static_cast<std::size_t>(value));
}

// The name of a set value as a JSON string, or JSON null.
template <typename Enum, std::size_t Count>
Json enumNameOrNull(const std::optional<Enum>& value, const std::array<std::string_view, Count>& names) {
    return value ? Json(enumName(*value, names)) : Json(nullptr);
}

// A set value as JSON, or JSON null.
template <typename T>
Json valueOrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace orvelle
