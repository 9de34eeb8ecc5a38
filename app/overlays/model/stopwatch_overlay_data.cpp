/*
 * Carries a stopwatch overlay's look and markers through copying, time shifting and JSON. Reading
 * is where input is checked: unusable markers are dropped, times are made unique and sorted, and
 * opacity is limited. The copying methods store what they are given, so their callers must supply
 * markers already in time order. Each operation returns a new object and leaves the old one as it
 * was.
 */
#include "overlays/model/stopwatch_overlay_data.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "core/json_read.h"

namespace orvelle {

namespace {

// Time and action are required, and without them the marker is dropped; the elapsed time and
// running flag are optional.
std::optional<StopwatchMarker> markerFromJson(const Json& element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto timeMs = asDoubleOrNull(jsonMember(element, "timeMs"));
    // Uses the variant without a fallback, so an unknown action discards the marker instead of
    // turning it into some other action.
    const auto action = enumFromNameOrNull<StopwatchAction>(jsonMember(element, "action"), kStopwatchActionNames);
    if (!timeMs || !std::isfinite(*timeMs) || !action) {
        return std::nullopt;
    }
    const auto elapsedMs = asDoubleOrNull(jsonMember(element, "elapsedMs"));
    // The time may be negative, but a negative or non-finite elapsed time becomes 0.
    return StopwatchMarker{
        .timeMs = *timeMs,
        .action = *action,
        .elapsedMs = elapsedMs && std::isfinite(*elapsedMs) ? std::max(*elapsedMs, 0.0) : 0.0,
        .running = asBoolOrNull(jsonMember(element, "running")).value_or(false),
    };
}

// Only a JSON integer is a colour here; a floating-point number is not taken.
std::optional<uint32_t> integerColor(const Json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    // Unsigned and signed numbers are fetched by their own type, so large values are not squeezed
    // through a signed one. The cast keeps the bit pattern of negatives: -16777216 gives
    // 0xFF000000.
    const uint64_t bits =
        value.is_number_unsigned() ? value.get<uint64_t>() : static_cast<uint64_t>(value.get<int64_t>());
    return static_cast<uint32_t>(bits & 0xFFFFFFFFu);
}

}  // namespace

// Neither clamps the opacity nor sorts the markers.
StopwatchOverlayData::Ptr StopwatchOverlayData::copyWith(const Changes& changes) const {
    auto result = std::make_shared<StopwatchOverlayData>(*this);
    result->accentColor_ = changes.accentColor.value_or(accentColor_);
    result->backgroundOpacity_ = changes.backgroundOpacity.value_or(backgroundOpacity_);
    result->design_ = changes.design.value_or(design_);
    // An empty list that is present clears the markers; only an absent one keeps them.
    if (changes.markers) {
        result->markers_ = *changes.markers;
    }
    result->precision_ = changes.precision.value_or(precision_);
    return result;
}

// All times move by the same amount, so their order holds. They are not limited at 0: a shift of
// -2000 takes 1500 to -500. Elapsed times stay as they are.
StopwatchOverlayData::Ptr StopwatchOverlayData::shiftMarkers(double deltaMs) const {
    std::vector<StopwatchMarker> shifted = markers_;
    for (auto& marker : shifted) {
        marker.timeMs += deltaMs;
    }
    return copyWith({.markers = std::move(shifted)});
}

Json StopwatchOverlayData::toJson() const {
    Json markers = Json::array();
    for (const auto& marker : markers_) {
        Json entry = Json::object();
        entry["timeMs"] = marker.timeMs;
        entry["action"] = enumName(marker.action, kStopwatchActionNames);
        // For other actions these two fields are left out, and markerFromJson reads them back as 0
        // and false.
        if (marker.action == StopwatchAction::restore) {
            entry["elapsedMs"] = marker.elapsedMs;
            entry["running"] = marker.running;
        }
        markers.push_back(std::move(entry));
    }
    Json object = Json::object();
    object["design"] = enumName(design_, kStopwatchDesignNames);
    object["precision"] = enumName(precision_, kStopwatchPrecisionNames);
    object["accentColor"] = accentColor_;
    object["backgroundOpacity"] = backgroundOpacity_;
    object["markers"] = std::move(markers);
    return object;
}

// Duplicates are matched on the exact time, unlike the 0.01 ms tolerance of withMarkerAt. Times
// 3000, 1000, 3000 therefore leave 1000 and the second 3000, while 3000 and 3000.004 both stay.
StopwatchOverlayData::Ptr StopwatchOverlayData::fromJson(const Json& object) {
    std::vector<StopwatchMarker> markers;
    const Json& markerArray = jsonMember(object, "markers");
    if (markerArray.is_array()) {
        for (const auto& element : markerArray) {
            // A bad element is skipped on its own, without losing the rest of the list.
            const auto marker = markerFromJson(element);
            if (!marker) {
                continue;
            }
            // A later marker at exactly the same time replaces the earlier one.
            std::erase_if(markers, [&marker](const StopwatchMarker& kept) { return kept.timeMs == marker->timeMs; });
            markers.push_back(*marker);
        }
    }
    // A plain sort is enough because no two remaining times are equal.
    std::sort(markers.begin(), markers.end(),
              [](const StopwatchMarker& a, const StopwatchMarker& b) { return a.timeMs < b.timeMs; });

    const StopwatchOverlayData defaults;
    const auto opacity = asDoubleOrNull(jsonMember(object, "backgroundOpacity"));
    // Opacity always gets a value here: 1.7 becomes 1.0, and a missing or non-finite one also
    // becomes 1.0. An accent colour that is not an integer gives none, so the default colour
    // stays.
    return defaults.copyWith({
        .accentColor = integerColor(jsonMember(object, "accentColor")),
        .backgroundOpacity = opacity && std::isfinite(*opacity) ? clampDouble(*opacity, 0.0, 1.0) : 1.0,
        .design = enumFromName(jsonMember(object, "design"), kStopwatchDesignNames, defaults.design_),
        .markers = std::move(markers),
        .precision = enumFromName(jsonMember(object, "precision"), kStopwatchPrecisionNames, defaults.precision_),
    });
}

}  // namespace orvelle
