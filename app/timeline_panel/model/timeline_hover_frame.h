#pragma once

#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>

#include "native_preview/model/native_spherical_preview_calibration.h"
#include "native_preview/model/native_spherical_preview_source_kind.h"
#include "timeline/model/clip_framing.h"
#include "timeline/model/spherical_viewport.h"

// What the timeline wants the hover preview to show, and what it shows.

namespace orvelle {

class MediaPlayer;

struct TimelineHoverFrameRequest {
    std::string clipId;
    std::string assetId;
    std::string sourcePath;
    double sourceTimeMs = 0.0;
    int width = 1920;
    int height = 1080;
    int quarterTurns = 0;
    ClipFraming framing;
    double aspect = 16.0 / 9.0;
    bool spherical = false;
    double sphericalSeekToleranceMs = 0.0;
    // How far before the source time the picture of a flat hover may lie (0: the exact one).
    double flatSeekToleranceMs = 0.0;
    std::optional<double> sphericalTileStartSourceMs;
    std::optional<SphericalViewport> tileViewport;
    NativeSphericalPreviewSourceKind sourceKind = NativeSphericalPreviewSourceKind::originalInsv;
    double sourceInMs = 0.0;
    double sourceOutMs = 0.0;
    std::optional<std::string> lrvPath;
    std::optional<std::string> pairedLensPath;
    std::optional<SphericalViewport> viewport;
    NativeSphericalPreviewCalibration calibration;
    // The visible part of the hovered tile and the whole tile (content x, stack y).
    std::optional<QRectF> previewRect;
    std::optional<QRectF> previewTileRect;
};

// Everything equal, source times within 0.5 ms and aspects within 1e-4.
bool sameHoverRequest(const TimelineHoverFrameRequest& a, const TimelineHoverFrameRequest& b);

struct TimelineHoverRealtimeFrame {
    // The clip and the file the picture was taken from.
    std::string clipId;
    std::string sourcePath;
    // The fallback player whose video output shows the frame; none on the native paths.
    const MediaPlayer* videoOutput = nullptr;
    std::optional<int64_t> textureId;
    int requestedWidth = 0;
    int requestedHeight = 0;
    // The native flat texture's size.
    std::optional<int> textureWidth;
    std::optional<int> textureHeight;
    std::optional<QRectF> previewRect;
    std::optional<QRectF> previewTileRect;
    int quarterTurns = 0;
    ClipFraming framing;
    double aspect = 16.0 / 9.0;
};

// Same clip and file, output, texture, texture size, rectangles, turns and framing, and
// width-to-height ratios within 1e-4; the requested size does not count.
bool sameHoverFrame(const TimelineHoverRealtimeFrame& a, const TimelineHoverRealtimeFrame& b);

// The frame is a picture of the request's clip and file and stands where the request's tile is:
// it may stay until the request's own picture replaces it.
bool hoverFrameStandsFor(const TimelineHoverRealtimeFrame& frame, const TimelineHoverFrameRequest& request);

// The size of a flat hover texture: the request's size as displayed (turned for odd quarter
// turns), scaled down so its longer side is at most 192 px.
struct HoverTextureSize {
    int width = 1;
    int height = 1;
    bool operator==(const HoverTextureSize&) const = default;
};
HoverTextureSize flatHoverTextureSize(int width, int height, int quarterTurns, int longestSide = 192);

}  // namespace orvelle
