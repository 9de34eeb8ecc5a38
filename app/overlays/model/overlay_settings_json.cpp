/*
 * Converts single JSON values to and from the plain types that overlay settings hold, reporting an
 * unsuitable value through an empty result instead of an exception of its own.
 */
#include "overlays/model/overlay_settings_json.h"

#include "core/json_read.h"

namespace orvelle {

// The pointer refers to the argument, so it must not be used after that value is gone.
const Json* asJsonMap(const Json& value) {
    return value.is_object() ? &value : nullptr;
}

std::optional<uint32_t> colorFromJson(const Json& value) {
    const auto number = asIntOrNull(value);
    if (!number) {
        return std::nullopt;
    }
    // Going through an unsigned 64-bit value makes negative input well defined: -1 becomes
    // 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(*number) & 0xFFFFFFFFu);
}

std::vector<double> resetPointsFromJson(const Json& value) {
    std::vector<double> points;
    if (!value.is_array()) {
        return points;
    }
    for (const auto& element : value) {
        // Numbers pass through unsorted and unclamped; normalizedResetPoints applies those rules.
        if (const auto number = asDoubleOrNull(element)) {
            points.push_back(*number);
        }
    }
    return points;
}

Json numbersToJson(const std::vector<double>& values) {
    // Starting from an explicit array makes an empty list come out as an empty array, not as null.
    Json array = Json::array();
    for (const double value : values) {
        array.push_back(value);
    }
    return array;
}

}  // namespace orvelle
