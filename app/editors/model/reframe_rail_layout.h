#pragma once

#include <optional>
#include <string>
#include <vector>

#include "insta360/model/reframe_affordance.h"
#include "timeline/model/insta360_clip_settings.h"

namespace orvelle {

// What the reframe rail is laid out from: the clip's source range and keyframes, the timeline's
// scale, and the host's affordance and selection.
struct ReframeRailInputs {
    std::string clipId;
    double sourceInMs = 0.0;
    double sourceOutMs = 0.0;
    // In any order; keyframes without a finite time are left out.
    std::vector<ReframeKeyframe::Ptr> keyframes;
    double pxPerMs = 0.0;
    ReframeAffordanceState affordance;
    bool playheadInClip = false;
    std::optional<double> selectedTimeMs;
};

// A keyframe being dragged: pressed at `originMs` (its own time), now wanted at `targetMs`.
struct ReframeRailDrag {
    double originMs = 0.0;
    double targetMs = 0.0;
};

// One keyframe on the rail.
struct ReframeRailNodePlace {
    // As shown (at the drag target while it is dragged) and as the host gave it.
    ReframeKeyframe::Ptr shown;
    ReframeKeyframe::Ptr given;
    double x = 0.0;
    // The 18 px node box.
    double nodeLeft = 0.0;
    bool selected = false;
    bool locked = false;
    // The hit area, absent on a rail of 20 px or less. Its key holds the keyframe's time before
    // the drag, so the area under the pointer keeps its identity while it moves.
    std::optional<double> hitLeft;
    double hitWidth = 0.0;
    std::string key;
};

struct ReframeRailLayout {
    // No scale (pxPerMs not a positive finite number): nothing is shown and nothing takes the pointer.
    bool empty = true;
    double width = 0.0;
    double originMs = 0.0;
    double pxPerMs = 0.0;
    // The affordance drawn: the host's, or during a drag one worked out for the target.
    ReframeAffordanceState affordance;
    std::optional<double> selectionMs;
    // The 20 px ghost node at the active time, when an edit there would add a keyframe.
    std::optional<double> ghostLeft;
    // In time order; a later node's hit area lies above an earlier one's.
    std::vector<ReframeRailNodePlace> nodes;

    // Pixels from the rail's left edge for a source time, clamped to the rail.
    double xOf(double sourceMs) const;
};

inline constexpr double kReframeNodeBoxWidth = 18.0;
inline constexpr double kReframeGhostBoxWidth = 20.0;
inline constexpr double kReframeHitAreaMaxWidth = 44.0;
inline constexpr double kReframeHitAreaInset = 10.0;
// Keyframes this close to the selection are selected; this close to a drag origin, they move with it.
inline constexpr double kReframeSameKeyframeMs = 40.0;

ReframeRailLayout layoutReframeRail(const ReframeRailInputs& inputs, const std::optional<ReframeRailDrag>& drag);

// "reframe-keyframe-node-<clip id>-<time in whole ms>".
std::string reframeNodeKey(const std::string& clipId, double sourceTimeMs);

}  // namespace orvelle
