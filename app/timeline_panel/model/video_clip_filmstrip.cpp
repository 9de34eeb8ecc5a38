/*
 * Gathers what the filmstrip needs to draw one clip's tiles. Geometry and source range are filled
 * in for any clip, even one without an asset; the file identity follows only when there is a path
 * to read from. For 360 assets the identity also carries how to render the picture, and a callback
 * supplies the view at a source time.
 */
#include "timeline_panel/model/video_clip_filmstrip.h"

#include <algorithm>

#include "core/path_names.h"
#include "insta360/model/insta360_companion_files.h"
#include "state/model/project_state.h"
#include "timeline/model/clip_viewport.h"
#include "timeline_panel/model/timeline_layout.h"

namespace orvelle {

namespace {
// The content of a clip box starts this far right of its start.
constexpr double kFilmstripBoxInsetPx = 2.0;

int filmstripTurnsOf(int64_t degrees) {
    // The second modulo brings negative angles into range: -90 becomes 270 and so 3 turns, 450
    // becomes 90 and so 1. Angles between quarter turns round down, so 89 gives 0.
    const int64_t normalised = ((degrees % 360) + 360) % 360;
    return static_cast<int>((normalised / 90) & 3);
}
}  // namespace

int videoClipQuarterTurns(const MediaAsset& asset, const VideoClip& clip) {
    // The angles are added before normalising, so 270 from the container and 180 from the user
    // make 450, one turn.
    return filmstripTurnsOf(asset.containerRotation + clip.userRotation);
}

double videoClipAspectRatio(const MediaAsset* asset, const VideoClip& clip) {
    if (!asset) return 16.0 / 9.0;
    const bool sideways = videoClipQuarterTurns(*asset, clip) % 2 == 1;
    // An odd number of turns swaps the sides: 1920 by 1080 turned once gives 0.5625. Sides of 0 or
    // less count as 1, which rules out a division by zero.
    const double width = static_cast<double>(std::max<int64_t>(1, sideways ? asset->sourceHeight : asset->sourceWidth));
    const double height =
        static_cast<double>(std::max<int64_t>(1, sideways ? asset->sourceWidth : asset->sourceHeight));
    return std::clamp(width / height, 0.125, 8.0);
}

VideoClipFilmstripInputs buildVideoClipFilmstrip(const ProjectState& project, const VideoClip& clip, double pxPerMs,
                                                 bool isPinching, const VisibleContentWindow& window,
                                                 const NativeSphericalPreviewCalibration& calibration) {
    const MediaAsset::Ptr asset = project.assetById(clip.assetId);
    VideoClipFilmstripInputs inputs;
    inputs.clipId = clip.clipId;
    inputs.hasAsset = asset != nullptr;
    inputs.placeholderSeed = asset ? QString::fromStdString(fileNameFromPath(asset->filePath)) : QStringLiteral("clip");
    inputs.tileAspect = videoClipAspectRatio(asset.get(), clip);
    // Unlike the tile shape above, which counts the container's rotation too, this is the user's
    // turn alone.
    inputs.quarterTurns = filmstripTurnsOf(clip.userRotation);
    inputs.sourceInMs = clip.sourceInMs;
    inputs.sourceOutMs = clip.sourceOutMs;
    inputs.pxPerMs = pxPerMs;
    inputs.isPinching = isPinching;
    const double contentLeft = clip.timelineStartMs * pxPerMs + kTimelineHeaderWidthPx + kFilmstripBoxInsetPx;
    // Both window edges are pulled in by the inset, then made relative to the content. A window
    // starting exactly at the box's start gives 0; one starting further left gives a negative
    // value, which is not clamped.
    inputs.visibleLeft = window.left + kFilmstripBoxInsetPx - contentLeft;
    inputs.visibleRight = window.right - kFilmstripBoxInsetPx - contentLeft;
    // Without a path the identity stays empty and no view callback is set, even for a 360 asset.
    if (!asset || asset->filePath.empty()) return inputs;

    FilmstripAssetIdentity identity{.filePath = asset->filePath,
                                    .fileSizeBytes = asset->fileSizeBytes,
                                    .fileMtimeMs = asset->fileMtimeMs,
                                    .durationMs = asset->durationMs,
                                    .thumbnailPath = asset->thumbnailPath};
    if (asset->isSpherical()) {
        const bool goproMaxRaw = asset->spherical && asset->spherical->kind == SphericalSourceKind::goproMaxRaw;
        const bool stitched = asset->spherical && asset->spherical->isStitchedEquirectangular();
        FilmstripSphericalRendering rendering;
        // A spherical asset may come without spherical details, hence the null checks; it is then
        // treated as originalInsv.
        rendering.sourceKind =
            goproMaxRaw ? NativeSphericalPreviewSourceKind::goproMaxRaw
            : asset->spherical && asset->spherical->kind == SphericalSourceKind::stitchedEquirectangular
                ? NativeSphericalPreviewSourceKind::stitchedEquirectangular
                : NativeSphericalPreviewSourceKind::originalInsv;
        rendering.calibration = calibration;
        rendering.variant = filmstripSphericalVariant(clip.insta360, calibration, goproMaxRaw);
        if (asset->insta360) rendering.lrvPath = asset->insta360->lrvProxyPath;
        // Only sources that are neither goproMaxRaw nor stitched get a second lens file. A path
        // recorded on the asset takes precedence over one derived from the file path.
        if (!goproMaxRaw && !stitched) {
            rendering.pairedLensPath =
                asset->insta360 && asset->insta360->pairedLensPath
                    ? asset->insta360->pairedLensPath
                    : Insta360CompanionFiles::pairedLensPathFor(QString::fromStdString(asset->filePath));
        }
        identity.spherical = std::move(rendering);
        // The callback captures its own copy of the clip, as it can be called after the reference
        // passed in is gone.
        inputs.viewportAtSourceMs = [clip](double sourceMs) { return clipViewportAtSourceMs(clip, sourceMs); };
    }
    inputs.identity = std::move(identity);
    return inputs;
}

}  // namespace orvelle
