/*
 * Builds pieces of FFmpeg filter text for a timeline segment and reports its encoding progress.
 * The string builders keep no state and return text for the caller to join. Scaling and
 * compositing each have a fallback for when the asset or the clip is missing.
 */
#include <algorithm>

#include "core/number_format.h"
#include "export/model/export_filter_builders.h"
#include "export/model/single_source_encode.h"
#include "export/model/timeline_segment_encode.h"

namespace orvelle {

void TimelineSegmentEncodeContext::reportProgress() const {
    if (!onProgress) {
        return;
    }
    // With no units to count the work is reported as complete, which also avoids dividing by zero.
    // The clamp below turns 5 of 4 units into 1.0.
    const double fraction = unitsTotal > 0.0 ? unitsDone / unitsTotal : 1.0;
    onProgress(std::clamp(fraction, 0.0, 1.0));
}

std::string xfadeNameFor(const TimelineTransition& transition) {
    // The enum value indexes the name table, so both must keep the same order. An unset direction
    // counts as left.
    const std::string direction(kTimelineTransitionDirectionNames[static_cast<size_t>(
        transition.direction.value_or(TimelineTransitionDirection::left))]);
    switch (transition.kind) {
        case TimelineTransitionKind::crossDissolve:
        case TimelineTransitionKind::additiveDissolve:
        case TimelineTransitionKind::fadeIn:
        case TimelineTransitionKind::fadeOut:
            return "fade";
        case TimelineTransitionKind::dipToBlack:
            return "fadeblack";
        case TimelineTransitionKind::dipToWhite:
            return "fadewhite";
        case TimelineTransitionKind::wipe:
            // Exactly 0.05 is still a hard wipe; 0.06 to the left gives "smoothleft".
            return (transition.softness > 0.05 ? "smooth" : "wipe") + direction;
        case TimelineTransitionKind::push:
            return "slide" + direction;
    }
    return "fade";
}

// Each part starts with a comma, so the result can only follow another filter. Lengths of zero or
// less add nothing; 1500 ms holds the cloned first frame for 1.5 seconds.
std::string tpadTail(double startMs, double endMs) {
    std::string tail;
    if (startMs > 0.0) {
        tail += ",tpad=start_mode=clone:start_duration=" + formatFixed(startMs / 1000.0, 6);
    }
    if (endMs > 0.0) {
        tail += ",tpad=stop_mode=clone:stop_duration=" + formatFixed(endMs / 1000.0, 6);
    }
    return tail;
}

// Height comes before width here, but scale takes width first.
std::string baseScaleFilter(const MediaAsset* asset, const VideoClip* clip,
                            const std::optional<std::string>& flatReframeFilter, const std::string& insta360Filter,
                            int64_t height, int64_t width, const std::string& baseTailFilter) {
    if (asset == nullptr || clip == nullptr) {
        return "scale=" + std::to_string(width) + ":" + std::to_string(height) + baseTailFilter;
    }
    return buildFramingFilter(flatReframeFilter, *asset, *clip, insta360Filter, height, width) + baseTailFilter;
}

std::string buildOverlayCompositeGraph(const MediaAsset* asset, const VideoClip* clip, int64_t rotationDegrees,
                                       const std::string& framing, const NativeSphericalPreviewCalibration& calibration,
                                       const OverlayRegion& region) {
    // If either is missing, both are passed as null.
    const bool native = asset == nullptr || clip == nullptr;
    const std::string baseChain = buildBaseVideoChain(native ? nullptr : asset, framing, native ? nullptr : clip,
                                                      calibration, singleSourceRotationFilter(rotationDegrees));
    return buildSingleSourceFilterGraph(baseChain, region.x, region.y);
}

}  // namespace orvelle
