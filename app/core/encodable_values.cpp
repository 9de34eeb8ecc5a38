/*
 * Converts between channel values and plain C++ types. The readers ask the value which kind it
 * holds and answer none, or false, on a mismatch, so a malformed reply needs no exception
 * handling. In the other direction, integers are narrowed to the smaller width where possible, and
 * JSON trees are rebuilt recursively with the same integer rule.
 */
#include "core/encodable_values.h"

#include <cmath>
#include <limits>

#include "core/clamp.h"

namespace orvelle {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

std::optional<int64_t> encodableInt(const EncodableValue* value) {
    if (!value) {
        return std::nullopt;
    }
    int64_t whole = 0;
    if (value->toInt64(whole)) {
        return whole;
    }
    // NaN is kept out here because saturatingInt64 would turn it into 0, which a caller could not
    // tell from a real zero. Otherwise 2.9 gives 2, -2.9 gives -2 and 1e300 gives the largest
    // int64.
    if (const auto* real = value->getIf<double>(); real && !std::isnan(*real)) {
        return saturatingInt64(std::trunc(*real));
    }
    return std::nullopt;
}

std::optional<int> encodableInt32(const EncodableValue* value) {
    const std::optional<int64_t> whole = encodableInt(value);
    if (!whole) {
        return std::nullopt;
    }
    // Clamping comes before the cast, so 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(*whole, std::numeric_limits<int>::min()),
                                              std::numeric_limits<int>::max()));
}

std::optional<double> encodableDouble(const EncodableValue* value) {
    if (!value) {
        return std::nullopt;
    }
    if (const auto* real = value->getIf<double>()) {
        // NaN and infinities pass through unchanged, so a caller that needs a finite number has to
        // check for itself.
        return *real;
    }
    int64_t whole = 0;
    if (value->toInt64(whole)) {
        // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
        return static_cast<double>(whole);
    }
    return std::nullopt;
}

bool encodableIsTrue(const EncodableValue* value) {
    // A missing value and one of another kind both end as a null pointer, so the integer 1 does
    // not count as true.
    const auto* flag = value ? value->getIf<bool>() : nullptr;
    return flag && *flag;
}

std::optional<std::string> encodableText(const EncodableValue* value) {
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

EncodableValue encodableInteger(int64_t value) {
    // 2147483647 still goes out as int32, 2147483648 as int64.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
        return static_cast<int32_t>(value);
    }
    return value;
}

EncodableValue encodableFromJson(const Json& value) {
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        // An unsigned number above the int64 range would turn negative in get<int64_t>(), so it
        // saturates first.
        if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
            return std::numeric_limits<int64_t>::max();
        }
        return encodableInteger(value.get<int64_t>());
    }
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return value.get<std::string>();
    case Json::value_t::array: {
        EncodableList list;
        list.reserve(value.size());
        for (const auto& element : value) {
            // Recursion goes one call deeper for each level of nesting in the JSON.
            list.push_back(encodableFromJson(element));
        }
        return list;
    }
    case Json::value_t::object: {
        EncodableMap map;
        for (const auto& [key, element] : value.items()) {
            map.emplace(key, encodableFromJson(element));
        }
        return map;
    }
    default:
        // JSON null lands here, as does a kind without a case above, and becomes a
        // default-constructed value.
        return EncodableValue();
    }
}

}  // namespace orvelle
