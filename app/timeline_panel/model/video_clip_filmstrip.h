#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "native_preview/model/native_spherical_preview_calibration.h"
#include "timeline/model/spherical_viewport.h"
#include "timeline/model/video_clip.h"
#include "timeline_panel/model/filmstrip_identity.h"

// What a video clip hands to the filmstrip in its body: the tile shape, the turn, the source
// range, the part of the clip in view and which file (and 360 rendering) the tiles come from.

namespace orvelle {

struct MediaAsset;
class ProjectState;

struct VideoClipFilmstripInputs {
    std::string clipId;
    bool hasAsset = false;
    // The clip's label: what the placeholder's colour is picked by.
    QString placeholderSeed;
    double tileAspect = 16.0 / 9.0;
    // The clip's own quarter turns (0…3), without the container's.
    int quarterTurns = 0;
    double sourceInMs = 0.0;
    double sourceOutMs = 0.0;
    double pxPerMs = 0.0;
    bool isPinching = false;
    // The visible window relative to the clip's content left edge (x of its start + 2).
    double visibleLeft = 0.0;
    double visibleRight = 0.0;
    // None without an asset or without a file path.
    std::optional<FilmstripAssetIdentity> identity;
    // 360 assets only: the clip's view at a source time (its default view while reframing is off),
    // which each tile is rendered with.
    std::function<SphericalViewport(double sourceMs)> viewportAtSourceMs;
};

// The window of the content in view, in content x: from the scroll offset + 116 to the offset +
// the viewport width (unbounded before the view is laid out).
struct VisibleContentWindow {
    double left = 116.0;
    double right = 0.0;
};

// Quarter turns of the picture as shown: container and user rotation together, 0…3.
int videoClipQuarterTurns(const MediaAsset& asset, const VideoClip& clip);
// Displayed width ÷ height, within [0.125, 8]; 16 ÷ 9 without an asset.
double videoClipAspectRatio(const MediaAsset* asset, const VideoClip& clip);

VideoClipFilmstripInputs buildVideoClipFilmstrip(const ProjectState& project, const VideoClip& clip, double pxPerMs,
                                                 bool isPinching, const VisibleContentWindow& window,
                                                 const NativeSphericalPreviewCalibration& calibration);

}  // namespace orvelle
