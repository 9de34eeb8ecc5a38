/*
 * Turns parsed JSON values into C++ values under two policies. The forgiving readers answer an
 * unusable value with none or a fallback, while the strict ones accept absence but throw when a
 * value of the wrong kind is present. Both fetch members through jsonMember, which maps a missing
 * key, and a container that is not an object, to JSON null, so the readers need no separate
 * absence check. Limits are applied after the fallback has been chosen.
 */
#include "core/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/clamp.h"
#include "core/new_id.h"

namespace orvelle {

std::optional<int64_t> asIntOrNull(const Json& value) {
    if (value.is_number_integer()) {
        // The library counts unsigned numbers as integers too. They are capped before the cast,
        // since 9223372036854775808 would otherwise turn negative.
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<uint64_t>();
            const auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
            return static_cast<int64_t>(unsignedValue > largest ? largest : unsignedValue);
        }
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Infinities and NaN are dropped here, whereas finite values too large for 64 bits go on
        // to be saturated.
        if (!std::isfinite(number)) {
            return std::nullopt;
        }
        return saturatingInt64(std::trunc(number));
    }
    return std::nullopt;
}

std::optional<double> asDoubleOrNull(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<double>();
}

std::optional<bool> asBoolOrNull(const Json& value) {
    if (!value.is_boolean()) {
        return std::nullopt;
    }
    return value.get<bool>();
}

std::optional<double> asPositiveDoubleOrNull(const Json& value) {
    auto number = asDoubleOrNull(value);
    if (!number || !std::isfinite(*number) || *number <= 0.0) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> asTextOrNull(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

std::optional<double> asFiniteDoubleOrNull(const Json& value) {
    auto number = asDoubleOrNull(value);
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> parseDoubleOrNull(const Json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    // Borrows the stored string instead of copying it; the type check above is what makes get_ref
    // valid, as it throws on another kind.
    return parseDoubleText(value.get_ref<const std::string&>());
}

std::optional<double> parseDoubleText(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // A non-blank character was found, so the search from the back succeeds as well. Trimming is
    // needed because from_chars does not skip white space.
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // from_chars takes no leading plus sign; a plus followed by a minus stays invalid.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Parsing must end exactly at the end of the text: "12px" stops after "12" and gives none, as
    // does a result out of range.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

int64_t intMemberOr(const Json& object, std::string_view key, int64_t fallback) {
    return asIntOrNull(jsonMember(object, key)).value_or(fallback);
}

double doubleMemberOr(const Json& object, std::string_view key, double fallback) {
    return asFiniteDoubleOrNull(jsonMember(object, key)).value_or(fallback);
}

std::string textMemberOr(const Json& object, std::string_view key, const std::string& fallback) {
    return asTextOrNull(jsonMember(object, key)).value_or(fallback);
}

// The fallback is limited too: a missing member with fallback 0 and low 1 gives 1.
int64_t clampedIntMemberOr(const Json& object, std::string_view key, int64_t fallback, int64_t low, int64_t high) {
    return std::min(std::max(intMemberOr(object, key, fallback), low), high);
}

namespace {

// An empty input stays empty rather than becoming `low`, so callers can still tell a missing
// member from a small one.
template <typename Number>
std::optional<Number> clampedOrNull(std::optional<Number> number, Number low, Number high) {
    if (!number) {
        return std::nullopt;
    }
    return std::min(std::max(*number, low), high);
}

}  // namespace

std::optional<int64_t> clampedIntMemberOrNull(const Json& object, std::string_view key, int64_t low, int64_t high) {
    return clampedOrNull(asIntOrNull(jsonMember(object, key)), low, high);
}

double clampedDoubleMemberOr(const Json& object, std::string_view key, double fallback, double low, double high) {
    return std::min(std::max(doubleMemberOr(object, key, fallback), low), high);
}

std::optional<double> clampedDoubleMemberOrNull(const Json& object, std::string_view key, double low, double high) {
    return clampedOrNull(asFiniteDoubleOrNull(jsonMember(object, key)), low, high);
}

bool isTrueMember(const Json& object, std::string_view key) {
    const Json& value = jsonMember(object, key);
    // The kind is tested first because get<bool>() throws on a value that is not a boolean.
    return value.is_boolean() && value.get<bool>();
}

JsonMap jsonMapsByKey(const Json& value) {
    JsonMap maps;
    if (!value.is_object()) {
        return maps;
    }
    for (const auto& [key, entry] : value.items()) {
        if (entry.is_object()) {
            // Parentheses matter: with braces the library may wrap the entry in a one-element
            // array.
            maps.emplace(key, Json(entry));
        }
    }
    return maps;
}

// Returns a reference, either into `object` or to the shared null, so the result must not outlive
// `object`. A missing key and an explicit null look the same to callers.
const Json& jsonMember(const Json& object, std::string_view key) {
    static const Json missing;
    if (!object.is_object()) {
        return missing;
    }
    auto found = object.find(std::string(key));
    return found == object.end() ? missing : *found;
}

StrictReadError::StrictReadError(const std::string& key)
    : std::runtime_error("Unexpected value type for \"" + key + "\""), key_(key) {}

// Null is tested before the kind, so absence gives none and just a present non-text value throws.
std::optional<std::string> strictTextOrNull(const Json& object, std::string_view key) {
    const Json& value = jsonMember(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        throw StrictReadError(std::string(key));
    }
    return value.get<std::string>();
}

std::string strictText(const Json& object, std::string_view key, const std::string& fallback) {
    return strictTextOrNull(object, key).value_or(fallback);
}

// An empty string that is present counts as an identifier and is kept. Absent ones get a fresh
// identifier per call, so reading the same document twice gives different ones.
std::string strictTextOrNewId(const Json& object, std::string_view key) {
    auto text = strictTextOrNull(object, key);
    return text ? std::move(*text) : newId();
}

bool strictFlag(const Json& object, std::string_view key, bool fallback) {
    const Json& value = jsonMember(object, key);
    if (value.is_null()) {
        return fallback;
    }
    if (!value.is_boolean()) {
        throw StrictReadError(std::string(key));
    }
    return value.get<bool>();
}

// Fractions are not an error here: 2.9 reads as 2. A non-finite number gives none instead of
// throwing.
std::optional<int64_t> strictNumberOrNull(const Json& object, std::string_view key) {
    const Json& value = jsonMember(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_number()) {
        throw StrictReadError(std::string(key));
    }
    return asIntOrNull(value);
}

}  // namespace orvelle
