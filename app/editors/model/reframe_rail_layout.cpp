/*
 * Computes where the reframe rail draws its keyframes, ghost node and hit areas, as plain data
 * from the inputs and an optional drag. Keyframes are filtered, moved to the drag target and
 * sorted first; affordance and selection follow from that list, and pixel positions come last. The
 * scale, origin and width must be stored in the layout before xOf() is used, because it reads
 * them.
 */
#include "editors/model/reframe_rail_layout.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"

namespace orvelle {

double ReframeRailLayout::xOf(double sourceMs) const {
    return clampDouble((sourceMs - originMs) * pxPerMs, 0.0, width);
}

std::string reframeNodeKey(const std::string& clipId, double sourceTimeMs) {
    return "reframe-keyframe-node-" + clipId + "-" + std::to_string(saturatingInt64(std::round(sourceTimeMs)));
}

ReframeRailLayout layoutReframeRail(const ReframeRailInputs& inputs, const std::optional<ReframeRailDrag>& drag) {
    ReframeRailLayout layout;
    // A source range that runs backwards counts as zero length, giving a rail of width 0.
    const double durationMs = std::max(inputs.sourceOutMs - inputs.sourceInMs, 0.0);
    const double width = durationMs * inputs.pxPerMs;
    // The negated comparison also rejects a scale that is not a number, which a plain "<= 0" test
    // would let through.
    if (!(inputs.pxPerMs > 0.0) || !std::isfinite(inputs.pxPerMs) || !std::isfinite(width)) {
        return layout;
    }
    layout.empty = false;
    layout.width = width;
    layout.originMs = inputs.sourceInMs;
    layout.pxPerMs = inputs.pxPerMs;

    // Keyframes near the drag origin are shown at the target; each remembers its time before.
    struct Shown {
        ReframeKeyframe::Ptr shown;
        ReframeKeyframe::Ptr given;
    };
    std::vector<Shown> shown;
    shown.reserve(inputs.keyframes.size());
    for (const auto& keyframe : inputs.keyframes) {
        if (!keyframe || !std::isfinite(keyframe->sourceTimeMs)) {
            continue;
        }
        // Each keyframe within 40 ms of the origin, bounds included, moves to the same target.
        // With an origin of 1,000 ms, one at 1,030 ms moves too and one at 1,041 ms stays.
        if (drag && std::fabs(keyframe->sourceTimeMs - drag->originMs) <= kReframeSameKeyframeMs) {
            // The move is made on a copy, so the host's keyframe keeps its time while the drag
            // lasts.
            shown.push_back({keyframe->copyWith({.sourceTimeMs = drag->targetMs}), keyframe});
        } else {
            shown.push_back({keyframe, keyframe});
        }
    }
    // Sorted after the move, since a drag can carry a keyframe past its neighbours. Stable, so
    // keyframes at equal times keep the order they were given in.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Shown& a, const Shown& b) { return a.shown->sourceTimeMs < b.shown->sourceTimeMs; });

    if (drag) {
        std::vector<ReframeKeyframe::Ptr> keyframes;
        keyframes.reserve(shown.size());
        for (const auto& entry : shown) {
            keyframes.push_back(entry.shown);
        }
        // Worked out from the moved, sorted keyframes, because the host's affordance does not
        // describe the drag target.
        layout.affordance = reframeAffordanceFor(inputs.clipId, keyframes, drag->targetMs, inputs.sourceOutMs,
                                                 inputs.sourceInMs, drag->targetMs);
        layout.selectionMs = drag->targetMs;
    } else {
        layout.affordance = inputs.affordance;
        layout.selectionMs = inputs.selectedTimeMs;
    }

    if (inputs.playheadInClip && layout.affordance.pending && std::isfinite(layout.affordance.active)) {
        // Centres the ghost on the active time but keeps its box on the rail. The inner max keeps
        // the upper bound from falling below 0 on a rail narrower than the box.
        layout.ghostLeft = clampDouble(layout.xOf(layout.affordance.active) - kReframeGhostBoxWidth / 2, 0.0,
                                       std::max(width - kReframeGhostBoxWidth, 0.0));
    }

    // Hit areas stay 10 px away from both rail ends. A 100 px rail gives lo 10, hi 90 and the full
    // 44 px; a 30 px rail leaves 10 px; at 15 px lo and hi meet and the width is 0.
    const double lo = std::min(width, kReframeHitAreaInset);
    const double hi = std::max(lo, width - kReframeHitAreaInset);
    const double hitWidth = std::min(hi - lo, kReframeHitAreaMaxWidth);
    layout.nodes.reserve(shown.size());
    for (const auto& entry : shown) {
        ReframeRailNodePlace node;
        node.shown = entry.shown;
        node.given = entry.given;
        node.x = layout.xOf(entry.shown->sourceTimeMs);
        node.nodeLeft = clampDouble(node.x - kReframeNodeBoxWidth / 2, 0.0, std::max(width - kReframeNodeBoxWidth, 0.0));
        // Compared with the shown time, so a dragged keyframe, sitting exactly on the selection,
        // counts as selected.
        node.selected = layout.selectionMs &&
                        std::fabs(*layout.selectionMs - entry.shown->sourceTimeMs) <= kReframeSameKeyframeMs;
        node.locked = entry.shown->lockAfter;
        if (hitWidth > 0.0) {
            // On a 100 px rail a node at x = 0 asks for -22 and gets 10, so its hit area is not
            // centred on it.
            node.hitLeft = clampDouble(node.x - hitWidth / 2, lo, hi - hitWidth);
            node.hitWidth = hitWidth;
        }
        node.key = reframeNodeKey(inputs.clipId, entry.given->sourceTimeMs);
        layout.nodes.push_back(std::move(node));
    }
    return layout;
}

}  // namespace orvelle
