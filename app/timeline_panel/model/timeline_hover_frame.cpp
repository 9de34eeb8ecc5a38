/*
 * Decides when two hover requests or frames count as the same, when a shown frame may stay for a
 * new request, and how large a flat hover texture is. The comparisons keep redundant seeks and
 * change signals away, so a field added to either struct matters here too.
 */
#include "timeline_panel/model/timeline_hover_frame.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {
constexpr double kHoverSameTimeMs = 0.5;
constexpr double kHoverSameAspect = 1e-4;
}  // namespace

bool sameHoverRequest(const TimelineHoverFrameRequest& a, const TimelineHoverFrameRequest& b) {
    // A NaN time or aspect makes a request unequal even to itself, so it is never taken as already
    // held.
    return a.clipId == b.clipId && a.assetId == b.assetId && a.sourcePath == b.sourcePath && a.width == b.width &&
           a.height == b.height && a.quarterTurns == b.quarterTurns && a.framing == b.framing &&
           a.spherical == b.spherical && a.sphericalSeekToleranceMs == b.sphericalSeekToleranceMs &&
           a.flatSeekToleranceMs == b.flatSeekToleranceMs &&
           a.sphericalTileStartSourceMs == b.sphericalTileStartSourceMs && a.tileViewport == b.tileViewport &&
           a.sourceKind == b.sourceKind && a.sourceInMs == b.sourceInMs && a.sourceOutMs == b.sourceOutMs &&
           a.lrvPath == b.lrvPath && a.pairedLensPath == b.pairedLensPath && a.viewport == b.viewport &&
           a.calibration == b.calibration && a.previewRect == b.previewRect && a.previewTileRect == b.previewTileRect &&
           std::abs(a.sourceTimeMs - b.sourceTimeMs) < kHoverSameTimeMs &&
           std::abs(a.aspect - b.aspect) < kHoverSameAspect;
}

bool sameHoverFrame(const TimelineHoverRealtimeFrame& a, const TimelineHoverRealtimeFrame& b) {
    return a.clipId == b.clipId && a.sourcePath == b.sourcePath && a.videoOutput == b.videoOutput &&
           a.textureId == b.textureId && a.textureWidth == b.textureWidth &&
           a.textureHeight == b.textureHeight && a.previewRect == b.previewRect &&
           a.previewTileRect == b.previewTileRect && a.quarterTurns == b.quarterTurns && a.framing == b.framing &&
           std::abs(a.aspect - b.aspect) < kHoverSameAspect;
}

bool hoverFrameStandsFor(const TimelineHoverRealtimeFrame& frame, const TimelineHoverFrameRequest& request) {
    return frame.clipId == request.clipId && frame.sourcePath == request.sourcePath &&
           frame.previewRect == request.previewRect && frame.previewTileRect == request.previewTileRect;
}

HoverTextureSize flatHoverTextureSize(int width, int height, int quarterTurns, int longestSide) {
    // The remainder of a negative number is negative in C++, so it is shifted first: -1 gives -1,
    // then 3, which is odd and therefore sideways.
    const bool sideways = ((quarterTurns % 4) + 4) % 4 % 2 == 1;
    // A zero or negative side becomes 1, which also keeps the division below from dividing by
    // zero.
    double w = std::max(1, sideways ? height : width);
    double h = std::max(1, sideways ? width : height);
    const double longest = std::max(w, h);
    // Only scales down: 1920 x 1080 with a limit of 192 becomes 192 x 108, while 100 x 50 stays.
    if (longest > longestSide) {
        // Halves away from zero, as std::round does.
        w = std::max(1.0, std::round(w * longestSide / longest));
        // A very flat picture keeps one pixel: 10000 x 10 would give 0.192, rounded to 0.
        h = std::max(1.0, std::round(h * longestSide / longest));
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

}  // namespace orvelle
