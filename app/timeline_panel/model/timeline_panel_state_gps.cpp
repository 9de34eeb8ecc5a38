/*
 * Builds the label texts of a staged GPS clip and carries out the drags that move or trim it. A
 * drag starts in beginGpsClipGesture, which opens an edit transaction and keeps the pressed clip
 * as a fixed base. The move and trim calls add each pointer delta to a running total and work out
 * the result afresh from that base, so neither rounding nor an earlier snap builds up.
 * finishGpsClipGesture then closes the transaction and clears the drag state.
 */
#include <algorithm>
#include <cmath>

#include "state/model/project_state.h"
#include "timeline/model/gps_staging_cuts.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/timeline_snapping.h"
#include "timeline_panel/model/timeline_time_text.h"

namespace orvelle {

namespace {
// Checked before a delta is added to dragDx_, because one NaN there would spoil the rest of the
// gesture; the zoom must be positive as it is a divisor.
bool gpsInputsUsable(double dx, double pxPerMs) {
    return std::isfinite(dx) && std::isfinite(pxPerMs) && pxPerMs > 0.0;
}
}  // namespace

QString gpsClipDurationText(double durationMs) {
    return minutesSecondsText(durationMs);
}

bool isGpsAssetAttached(const ProjectState& project, const std::string& gpsAssetId) {
    for (const auto& clip : *project.timeline()->videoClips) {
        for (const auto& binding : *clip->externalTelemetryBindings) {
            // A disabled binding does not count as attached, even when it names this asset.
            if (binding->enabled && binding->gpsAssetId == gpsAssetId) return true;
        }
    }
    return false;
}

GpsClipTexts gpsClipTexts(const ProjectState& project, const GpsStagingClip& clip) {
    GpsClipTexts texts;
    const GpsAsset::Ptr asset = project.gpsAssetById(clip.assetId);
    // A missing asset, an unset name and an empty name all fall back to the generic label.
    texts.name = asset && asset->displayName && !asset->displayName->empty()
                     ? QString::fromStdString(*asset->displayName)
                     : QStringLiteral("GPS data");
    const QString duration = gpsClipDurationText(clip.lengthMs());
    texts.info = asset ? QStringLiteral("%1 pts · %2").arg(asset->sampleCount).arg(duration) : duration;
    texts.attached = isGpsAssetAttached(project, clip.assetId);
    texts.tooltip =
        QStringLiteral("%1\n%2 · %3")
            .arg(texts.name, texts.attached ? QStringLiteral("Attached GPS") : QStringLiteral("Unmatched GPS"),
                 texts.info);
    return texts;
}

void TimelinePanelState::beginGpsClipGesture(const GpsStagingClip::Ptr& clip) {
    if (!clip) return;
    // Selected before the transaction opens: a plain click changes nothing worth an undo step.
    project_.selectGpsStagingClip(clip->clipId);
    project_.beginEditTransaction();
    gpsDragClipBefore_ = clip;
    dragStartMs_ = clip->timelineStartMs;
    dragEndMs_ = clip->timelineStartMs + clip->lengthMs();
    dragDx_ = 0.0;
}

void TimelinePanelState::moveGpsClip(double dx, double pxPerMs) {
    const GpsStagingClip::Ptr base = gpsDragClipBefore_;
    if (!base || !gpsInputsUsable(dx, pxPerMs)) return;
    dragDx_ += dx;
    // With a base start of 1000 ms, 0.1 px per ms and 50 px dragged in total, the candidate is
    // 1500 ms.
    const double candidate = std::max(0.0, base->timelineStartMs + dragDx_ / pxPerMs);
    const SnapResult snap = snapGpsClipStartMs(project_, *base, candidate, pxPerMs, base->timelineStartMs);
    setSnapGuide(snap.anchorMs);
    project_.moveGpsStagingClip(base->clipId, std::max(0.0, snap.ms));
}

void TimelinePanelState::trimGpsClipEnd(double dx, double pxPerMs) {
    const GpsStagingClip::Ptr base = gpsDragClipBefore_;
    if (!base || !gpsInputsUsable(dx, pxPerMs)) return;
    dragDx_ += dx;
    const double baseEnd = base->timelineStartMs + base->lengthMs();
    const double minEnd = base->timelineStartMs + kMinimumGpsStagingPieceMs;
    const double candidate = std::max(minEnd, baseEnd + dragDx_ / pxPerMs);
    const SnapResult snap = snapTimeMs(project_, base->clipId, candidate, pxPerMs, baseEnd);
    const double end = std::max(minEnd, snap.ms);
    setSnapGuide(snap.anchorMs);
    // The project takes the end as a source position: source in 2000, timeline start 5000 and end
    // 8000 give 5000.
    project_.trimGpsStagingClipEnd(base->clipId, base->sourceInMs + (end - base->timelineStartMs));
}

void TimelinePanelState::trimGpsClipStart(double dx, double pxPerMs) {
    const GpsStagingClip::Ptr base = gpsDragClipBefore_;
    if (!base || !gpsInputsUsable(dx, pxPerMs)) return;
    dragDx_ += dx;
    // The start can go left only until the source in point reaches 0 or the timeline begins: start
    // 5000 with source in 2000 allows 3000.
    const double earliest = std::max(0.0, base->timelineStartMs - base->sourceInMs);
    const double latest = base->timelineStartMs + base->lengthMs() - kMinimumGpsStagingPieceMs;
    // std::clamp is undefined when its bounds are reversed, which a clip shorter than the minimum
    // piece can cause.
    if (earliest > latest) return;
    const double candidate = std::clamp(base->timelineStartMs + dragDx_ / pxPerMs, earliest, latest);
    const SnapResult snap = snapTimeMs(project_, base->clipId, candidate, pxPerMs, base->timelineStartMs);
    const double start = std::clamp(snap.ms, earliest, latest);
    setSnapGuide(snap.anchorMs);
    project_.trimGpsStagingClipStart(base->clipId, base->sourceInMs + (start - base->timelineStartMs));
}

void TimelinePanelState::finishGpsClipGesture() {
    // A release without a pressed clip must not end a transaction that this gesture did not open.
    if (!gpsDragClipBefore_) return;
    project_.endEditTransaction();
    clearDragState();
}

}  // namespace orvelle
