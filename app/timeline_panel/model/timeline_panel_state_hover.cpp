/*
 * Turns a hovered timeline time into a request for one preview frame and paces how often such
 * requests go out. The request is built from the clip active at that time, with or without the
 * filmstrip tile drawn under the pointer. It then waits in a single slot while one timer runs, and
 * a newer request replaces it, so a burst of pointer moves ends in one hand-over of the latest.
 * The preview controller is made by a factory on demand and kept. Dropping the hover has to empty
 * the slot as well as clear the controller.
 */
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "core/timer_delay.h"
#include "insta360/model/insta360_companion_files.h"
#include "state/model/project_state.h"
#include "timeline/model/clip_viewport.h"
#include "timeline_panel/model/filmstrip_grid.h"
#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/video_clip_filmstrip.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {
// The first hover frame waits this long; later ones go out within the short wait.
constexpr int kHoverFirstWaitMs = 100;
constexpr int kHoverFastWaitMs = 8;
// The body of a video clip box as drawn: 2 px in from the box, 20 px on the right of a selected
// box (room for its close button).
constexpr double kHoverBodyInsetPx = 2.0;
constexpr double kHoverSelectedBodyRightPx = 20.0;
// Lower limit for both sides of a tile: hoveredTileAt gives no tile when the strip, or the part of
// the tile in view, is smaller.
constexpr double kHoverSmallestTilePx = 4.0;
constexpr double kHoverSeekToleranceCapMs = 100.0;
}  // namespace

// Makes the controller on the first call that has a factory and keeps it afterwards. A factory
// that gave null is asked again on the next call. The signal goes out after the member is set, so
// a listener can already use it. Callers must expect null.
TimelineHoverRealtimePreviewController* TimelinePanelState::ensureHoverPreview() {
    if (!hoverPreview_ && services_.makeHoverPreview) {
        hoverPreview_ = services_.makeHoverPreview();
        if (hoverPreview_) emit hoverPreviewCreated();
    }
    return hoverPreview_.get();
}

// Affects later calls only: a controller that was already made stays in place, while the
// calibration function is called anew for each spherical request.
void TimelinePanelState::setHoverPreviewFactory(
    std::function<std::unique_ptr<TimelineHoverRealtimePreviewController>()> make,
    std::function<NativeSphericalPreviewCalibration()> calibration) {
    services_.makeHoverPreview = std::move(make);
    services_.calibration = std::move(calibration);
}

// Works out the tile's rectangle from the same zoom, row and selection values that place the clip
// box, so it has to stay in step with how the strip is drawn. The result holds the full tile and
// the part of it in view. There is none for an unusable zoom, a time without a clip, an unknown
// asset or too small a piece.
std::optional<TimelinePanelState::HoveredTile> TimelinePanelState::hoveredTileAt(double ms, double pxPerMs) const {
    if (!std::isfinite(pxPerMs) || pxPerMs <= 0.0) return std::nullopt;
    const ActiveSample& sample = project_.resolver().activeSampleAt(ms);
    if (sample.isEmpty()) return std::nullopt;
    const MediaAsset::Ptr asset = project_.assetById(sample.clip->assetId);
    if (!asset) return std::nullopt;
    // While a gesture runs the clip is drawn where its pending edit puts it.
    VideoClipVisualLayout shown{sample.clip, sample.clip->timelineStartMs, sample.clip->durationMs()};
    if (pendingClipId_) {
        for (const VideoClipVisualLayout& layout : videoClipVisualLayouts(project_.timeline()->videoClips)) {
            if (layout.clip->clipId == sample.clip->clipId) shown = layout;
        }
    }
    const VideoClip& clip = *shown.clip;

    const bool selected = project_.selectedClipId() == clip.clipId;
    // At 0.1 px per ms, a clip that starts at 2000 ms has its box 200 px to the right of the track
    // header.
    const double boxLeft = shown.startMs * pxPerMs + kTimelineHeaderWidthPx;
    const double boxWidth = std::max(kVideoClipMinWidthPx, shown.durationMs * pxPerMs - kClipBoxShortfallPx);
    const double rowTop =
        videoRowTop(layoutOverlayRowCount_, layoutGpsRowShown_, layoutVisibleVideoTracks_, clip.trackIndex);
    const double stripLeft = boxLeft + kHoverBodyInsetPx;
    // A 200 px box leaves a strip of 196 px, or 178 px when the clip is selected.
    const double stripWidth = boxWidth - kHoverBodyInsetPx - (selected ? kHoverSelectedBodyRightPx : kHoverBodyInsetPx);
    const double stripHeight = kVideoRowHeightPx - 2.0 * kHoverBodyInsetPx;
    if (stripWidth < kHoverSmallestTilePx || stripHeight < kHoverSmallestTilePx) return std::nullopt;

    const int64_t stepMs = filmstripStepMs(pxPerMs, videoClipAspectRatio(asset.get(), clip) * stripHeight, isPinching_);
    // Staying just under the out point keeps a hover at the very end on the last tile: with 1000
    // ms steps and an out point of 3000, it gives the tile at 2000, not one at 3000. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp requires.
    const double sourceMs =
        std::clamp(sample.sourceTimeMs, clip.sourceInMs, std::max(clip.sourceInMs, clip.sourceOutMs - 0.001));
    // Tiles sit on multiples of the step in source time, not on the clip's in point: source time
    // 1730 with a 500 ms step belongs to the tile at 1500.
    const int64_t tileStart = stepMs * static_cast<int64_t>(std::floor(sourceMs / static_cast<double>(stepMs)));
    const double top = rowTop + kHoverBodyInsetPx;
    // The first tile can begin before the strip: with an in point of 1600, a tile at 1500 and 0.1
    // px per ms, it starts 10 px to the left of it. The limits below cut that part off.
    const QRectF tile((static_cast<double>(tileStart) - clip.sourceInMs) * pxPerMs + stripLeft, top,
                      static_cast<double>(stepMs) * pxPerMs, stripHeight);
    const double left = std::max({tile.left(), stripLeft, visibleContentLeft()});
    const double right = std::min({tile.right(), stripLeft + stripWidth, visibleContentRight()});
    if (right - left < kHoverSmallestTilePx) return std::nullopt;
    return HoveredTile{tile, QRectF(left, top, right - left, stripHeight), tileStart, stepMs};
}

// A time that gives no request also removes the frame already shown, so the picture of a clip the
// pointer has left does not linger.
void TimelinePanelState::requestHoverFrame(double ms, std::optional<QRectF> previewRect,
                                           std::optional<QRectF> previewTileRect, double sphericalSeekToleranceMs,
                                           std::optional<double> sphericalTileStartSourceMs) {
    std::optional<TimelineHoverFrameRequest> request =
        hoverRequestAt(ms, previewRect, previewTileRect, sphericalSeekToleranceMs, sphericalTileStartSourceMs);
    if (!request) {
        dropHoverFrame();
        return;
    }
    queueHoverRequest(std::move(*request));
}

// Half a tile's step serves as the seek tolerance, up to the cap: a 120 ms step gives 60 ms, a
// 1000 ms step gives 100 ms. Without a tile there is still a request, but with no rectangles and a
// tolerance of zero.
std::optional<TimelineHoverFrameRequest> TimelinePanelState::pointerHoverRequest(double ms, double pxPerMs) const {
    const std::optional<HoveredTile> tile = hoveredTileAt(ms, pxPerMs);
    if (!tile) return hoverRequestAt(ms, std::nullopt, std::nullopt, 0.0, std::nullopt);
    return hoverRequestAt(ms, tile->visibleRect, tile->tileRect,
                          std::min(kHoverSeekToleranceCapMs, static_cast<double>(tile->stepMs) / 2.0),
                          static_cast<double>(tile->tileStartMs));
}

// Fills a request for the clip active at `ms`, or gives none if there is no clip, no asset or no
// file path. The tolerance serves both kinds of source despite its name: spherical ones take it as
// sphericalSeekToleranceMs, flat ones as flatSeekToleranceMs.
std::optional<TimelineHoverFrameRequest> TimelinePanelState::hoverRequestAt(
    double ms, std::optional<QRectF> previewRect, std::optional<QRectF> previewTileRect,
    double sphericalSeekToleranceMs, std::optional<double> sphericalTileStartSourceMs) const {
    const ActiveSample& sample = project_.resolver().activeSampleAt(ms);
    const MediaAsset::Ptr asset = sample.isEmpty() ? nullptr : project_.assetById(sample.clip->assetId);
    if (!asset || asset->filePath.empty()) return std::nullopt;
    const VideoClip& clip = *sample.clip;
    TimelineHoverFrameRequest request;
    request.clipId = clip.clipId;
    request.assetId = asset->assetId;
    request.sourceTimeMs =
        std::clamp(sample.sourceTimeMs, clip.sourceInMs, std::max(clip.sourceInMs, clip.sourceOutMs));
    request.sourceInMs = clip.sourceInMs;
    request.sourceOutMs = clip.sourceOutMs;
    request.previewRect = previewRect;
    request.previewTileRect = previewTileRect;
    if (asset->isSpherical()) {
        const bool goproMaxRaw = asset->spherical && asset->spherical->kind == SphericalSourceKind::goproMaxRaw;
        const bool stitched =
            asset->spherical && asset->spherical->kind == SphericalSourceKind::stitchedEquirectangular;
        request.sourcePath = asset->filePath;
        request.spherical = true;
        request.width = 1920;
        request.height = 1080;
        request.aspect = 16.0 / 9.0;
        // Raw GoPro Max sources get no tolerance, whatever the caller passed.
        request.sphericalSeekToleranceMs = goproMaxRaw ? 0.0 : sphericalSeekToleranceMs;
        request.sphericalTileStartSourceMs = sphericalTileStartSourceMs;
        // The tile's viewport is taken at the tile's start, while the request's own viewport below
        // follows the exact hovered moment.
        if (sphericalTileStartSourceMs)
            request.tileViewport = clipViewportAtSourceMs(clip, *sphericalTileStartSourceMs);
        request.sourceKind = goproMaxRaw ? NativeSphericalPreviewSourceKind::goproMaxRaw
                             : stitched  ? NativeSphericalPreviewSourceKind::stitchedEquirectangular
                                         : NativeSphericalPreviewSourceKind::originalInsv;
        if (asset->insta360) request.lrvPath = asset->insta360->lrvProxyPath;
        // A second lens file is looked for only when the source is neither raw GoPro Max nor
        // already stitched. A path stored with the asset wins over one derived from the file's
        // path.
        if (!goproMaxRaw && !(asset->spherical && asset->spherical->isStitchedEquirectangular())) {
            request.pairedLensPath =
                asset->insta360 && asset->insta360->pairedLensPath
                    ? asset->insta360->pairedLensPath
                    : Insta360CompanionFiles::pairedLensPathFor(QString::fromStdString(asset->filePath));
        }
        request.viewport = clipViewportAtSourceMs(clip, request.sourceTimeMs);
        request.calibration = services_.calibration ? services_.calibration() : NativeSphericalPreviewCalibration();
    } else {
        // A proxy changes only the path that is read; width, height and turns still come from the
        // asset and the clip.
        const bool proxy = asset->insta360 && asset->insta360->lrvProxyPath && !asset->insta360->lrvProxyPath->empty();
        request.sourcePath = proxy ? *asset->insta360->lrvProxyPath : asset->filePath;
        request.quarterTurns = videoClipQuarterTurns(*asset, clip);
        // An odd number of quarter turns swaps the sides: a 1920 x 1080 source turned once is
        // requested as 1080 x 1920, with an aspect of 0.5625.
        const bool sideways = request.quarterTurns % 2 == 1;
        request.width = static_cast<int>(std::max<int64_t>(1, sideways ? asset->sourceHeight : asset->sourceWidth));
        request.height = static_cast<int>(std::max<int64_t>(1, sideways ? asset->sourceWidth : asset->sourceHeight));
        request.aspect = std::clamp(static_cast<double>(request.width) / std::max(request.height, 1), 0.125, 8.0);
        // A picture that close to the hovered moment looks the same on the tile, and one the
        // hover already holds or passed is shown at once instead of decoding from a key frame.
        request.flatSeekToleranceMs = sphericalSeekToleranceMs;
    }
    return request;
}

void TimelinePanelState::queueHoverRequest(TimelineHoverFrameRequest request) {
    pendingHoverRequest_ = std::move(request);
    // A running timer is not restarted: the newest request rides on it.
    if (!hoverTimerRunning_) startHoverTimer(!hoverWarm_);
}

// The timer is left running; when it ends, handOverHoverRequest finds the slot empty and does
// nothing.
void TimelinePanelState::dropHoverFrame() {
    // A request still waiting on its timer would bring a frame back after the clear: that of a
    // clip the pointer has left, or that is gone.
    pendingHoverRequest_.reset();
    if (hoverPreview_) hoverPreview_->clear();
}

// Each start takes a new generation number, and a wait that ends with an older number, or when the
// panel is not mounted, is ignored. The first wait to end normally marks the hover as warm, and
// queueHoverRequest then asks for the short delay.
void TimelinePanelState::startHoverTimer(bool first) {
    hoverTimerRunning_ = true;
    const uint64_t timer = ++hoverTimerGeneration_;
    const int delayMs = first ? kHoverFirstWaitMs : kHoverFastWaitMs;
    QFuture<void> wait = services_.delay ? services_.delay(delayMs) : timerDelay(this, delayMs);
    whenFutureEnds<void>(wait, this, [this, timer, first](QFuture<void>) {
        if (timer != hoverTimerGeneration_ || !mounted_) return;
        // Cleared before the hand-over, so that a request queued while it runs can start a timer
        // of its own.
        hoverTimerRunning_ = false;
        if (first) hoverWarm_ = true;
        handOverHoverRequest();
    });
}

void TimelinePanelState::handOverHoverRequest() {
    if (!pendingHoverRequest_) return;
    const TimelineHoverFrameRequest request = std::move(*pendingHoverRequest_);
    // The slot is emptied before the controller is made, because hoverPreviewCreated may lead a
    // listener to queue a new request, which a later reset would wipe out.
    pendingHoverRequest_.reset();
    if (TimelineHoverRealtimePreviewController* preview = ensureHoverPreview()) preview->request(request);
}

}  // namespace orvelle
