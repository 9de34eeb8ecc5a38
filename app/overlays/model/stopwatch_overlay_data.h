#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace orvelle {

enum class StopwatchDesign { compact, strip, detailed };
inline constexpr std::array<std::string_view, 3> kStopwatchDesignNames{"compact", "strip", "detailed"};

// Digits after the seconds.
enum class StopwatchPrecision { seconds, tenths, hundredths };
inline constexpr std::array<std::string_view, 3> kStopwatchPrecisionNames{"seconds", "tenths", "hundredths"};

enum class StopwatchAction { start, stop, reset, restore };
inline constexpr std::array<std::string_view, 4> kStopwatchActionNames{"start", "stop", "reset", "restore"};

// One event on a stopwatch clip.
struct StopwatchMarker {
    // Time of the event in ms from the start of the overlay clip.
    double timeMs = 0.0;
    StopwatchAction action = StopwatchAction::start;
    // Used by restore only: the value restored (>= 0 when read from JSON) and whether the
    // stopwatch runs after it.
    double elapsedMs = 0.0;
    bool running = false;

    bool operator==(const StopwatchMarker&) const = default;
};

// What a stopwatch overlay clip carries: its look and its markers. Stored under the clip's
// "stopwatch" key. Held as a shared immutable object: the painter compares it by identity.
class StopwatchOverlayData {
public:
    using Ptr = std::shared_ptr<const StopwatchOverlayData>;

    struct Changes {
        std::optional<uint32_t> accentColor;
        std::optional<double> backgroundOpacity;
        std::optional<StopwatchDesign> design;
        std::optional<std::vector<StopwatchMarker>> markers;
        std::optional<StopwatchPrecision> precision;
    };

    StopwatchOverlayData() = default;

    StopwatchDesign design() const { return design_; }
    StopwatchPrecision precision() const { return precision_; }
    // ARGB colour of hands, arcs and highlighted texts.
    uint32_t accentColor() const { return accentColor_; }
    // Opacity of the face and case colours.
    double backgroundOpacity() const { return backgroundOpacity_; }
    // Ascending by timeMs, at most one per time, when read from JSON.
    const std::vector<StopwatchMarker>& markers() const { return markers_; }

    // A new object with the given fields replaced exactly as given: a marker list is neither
    // sorted nor de-duplicated, and the opacity is not clamped.
    Ptr copyWith(const Changes& changes) const;

    // A new object whose markers all move by `deltaMs` (which may be negative), in the same
    // order; markers that end up outside the clip are kept.
    Ptr shiftMarkers(double deltaMs) const;

    Json toJson() const;
    // Never fails: malformed markers are dropped, other malformed values take their defaults.
    static Ptr fromJson(const Json& object);

    bool operator==(const StopwatchOverlayData&) const = default;

private:
    StopwatchDesign design_ = StopwatchDesign::compact;
    StopwatchPrecision precision_ = StopwatchPrecision::tenths;
    uint32_t accentColor_ = 0xFFFFB764u;
    double backgroundOpacity_ = 1.0;
    std::vector<StopwatchMarker> markers_;
};

}  // namespace orvelle
