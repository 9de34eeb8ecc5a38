// The overlays on the picture: the drop of a dragged overlay with its preview, the picture's own
// selection, the inputs of the overlay cards and the routing of what the cards report.
#include <QFuture>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "editors/model/overlay_preview_drop_hover.h"
#include "state/model/overlay_placement.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "timeline/model/timeline_resolver.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle {

namespace {

QPointF toPoint(const OverlayOffset& offset) {
    return {offset.dx, offset.dy};
}

QSizeF toSize(const OverlaySize& size) {
    return {size.w, size.h};
}

// A studio overlay that is disabled, or enabled on another surface such as the tray, does not
// count as being on the picture. Selection and the card reports both rely on this test.
bool isStudioOverlayOnVideo(const StudioState& studio, const std::string& overlayId) {
    const OverlayUiState state = studio.overlayState(overlayId);
    return state.enabled && state.surface == OverlaySurface::video;
}

}  // namespace

// ---- drop --------------------------------------------------------------------------------------

void VideoWorkspaceState::setOverlayDropHoverActive(bool active) {
    if (services_.overlayDropHover) {
        services_.overlayDropHover->setActive(active);
    }
}

// Runs for a drag over the picture. The box point is normalised to the picture, the offset that
// centres the overlay there is worked out, and the result is stored as the preview for the view to
// draw. An unknown overlay id, a missing picture size or a point that cannot be normalised clears
// the preview instead.
void VideoWorkspaceState::updateOverlayDropPreview(const OverlayDragData& data, QPointF boxPoint,
                                                   std::optional<QSizeF> picture) {
    if (disposed_) {
        return;
    }
    const std::optional<std::string> id = data.overlayId();
    if (!id || !overlayDefinitionById(*id)) {
        clearOverlayDropPreview();
        return;
    }
    // Set before the point is checked, because the branch below undoes it: clearOverlayDropPreview
    // switches the hover off again.
    setOverlayDropHoverActive(true);
    // A point can exist only when picture holds a value, so the later dereference of picture
    // depends on the return for a missing point.
    const std::optional<QPointF> point = picture ? normalizedPicturePoint(boxPoint, *picture) : std::nullopt;
    if (!point) {
        clearOverlayDropPreview();
        return;
    }
    // The studio size whatever the drag carries: the preview shows the overlay as it is set up.
    const QSizeF size = models_.studio ? models_.studio->overlayState(*id).size : defaultOverlaySize(*id);
    const QPointF offset = centredOverlayOffset(*id, *point, size, *picture);
    OverlayDropPreview preview{*id, offset, size};
    // A new move replaces a pending clear.
    ++overlayDropClearGeneration_;
    // An unchanged preview emits nothing, which spares the view a redraw. The generation has to be
    // bumped before this return, or a drag resting on one spot would still lose its preview to an
    // older timer.
    if (overlayDropPreview_ && overlayDropPreview_->sameAs(preview)) {
        return;
    }
    overlayDropPreview_ = std::move(preview);
    emit overlayDropPreviewChanged();
}

// Bumping the generation also voids a clear that is still waiting on its timer. The signal goes
// out only if a preview was really showing and the state is not disposed, while the hover is
// switched off in either case.
void VideoWorkspaceState::clearOverlayDropPreview() {
    ++overlayDropClearGeneration_;
    setOverlayDropHoverActive(false);
    if (overlayDropPreview_) {
        overlayDropPreview_.reset();
        if (!disposed_) {
            emit overlayDropPreviewChanged();
        }
    }
}

// The delayed clear remembers the generation it was started with and acts only if that is still
// current. For example, a drop schedules with generation 5, a new drag move raises it to 6, and
// the timer then finds 5 and leaves the new preview alone.
void VideoWorkspaceState::scheduleOverlayDropPreviewClear() {
    const int generation = ++overlayDropClearGeneration_;
    delay(kOverlayDropPreviewClearMs).then(this, [this, generation] {
        if (!disposed_ && generation == overlayDropClearGeneration_) {
            clearOverlayDropPreview();
        }
    });
}

// Takes one of two routes. A drag with a payload becomes a clip on the project's timeline at the
// displayed playhead; a drag without one places the studio's overlay on the video. On both routes
// the preview goes after a delay, not at once.
void VideoWorkspaceState::acceptOverlayDrop(const OverlayDragData& data, QPointF boxPoint,
                                            std::optional<QSizeF> picture) {
    if (disposed_) {
        return;
    }
    const std::optional<QPointF> point = picture ? normalizedPicturePoint(boxPoint, *picture) : std::nullopt;
    if (!point) {
        return;
    }
    const std::optional<std::string> id = data.overlayId();
    if (!id || !overlayDefinitionById(*id)) {
        clearOverlayDropPreview();
        return;
    }
    if (data.payload) {
        ProjectState* project = models_.project;
        if (!project) {
            scheduleOverlayDropPreviewClear();
            return;
        }
        const OverlayTimelineDragPayload& payload = *data.payload;
        QSizeF size;
        // The size is chosen in order: the hint carried by the drag, then the project's default
        // fraction for a stopwatch, then the studio's current size, and the built-in default when
        // there is no studio. The offset below is centred with this size, which may differ from
        // the one the preview used.
        if (payload.sizeHint) {
            size = toSize(*payload.sizeHint);
        } else if (payload.overlayId == "stopwatch") {
            size = toSize(project->defaultOverlayFraction());
        } else {
            size = models_.studio ? models_.studio->overlayState(payload.overlayId).size
                                  : defaultOverlaySize(payload.overlayId);
        }
        const QPointF offset = centredOverlayOffset(payload.overlayId, *point, size, *picture);
        // Read once, so that the flags of the addition, the batch and the selection below all
        // follow the same answer even if playback changes during the drop.
        const bool playing = project->playing();
        OverlayClipAddition addition;
        addition.offset = OverlayOffset{offset.x(), offset.y()};
        addition.size = OverlaySize{size.width(), size.height()};
        addition.preferFreeTrack = true;
        // During playback the clip is added without notification and not as a persistent edit;
        // runOverlayDeferredFlush makes up for that later. History is recorded in both cases.
        addition.notify = !playing;
        addition.persistentEdit = !playing;
        addition.recordHistory = true;
        // The new clip and its selection reach the listeners as one change: the studio on a large
        // edit is rebuilt once for the drop, not once for each.
        std::optional<ProjectState::ChangeBatch> batch;
        if (!playing) {
            batch.emplace(*project);
        }
        const OverlayClip::Ptr clip =
            project->addOverlayClip(payload.overlayId, payload.textData, 0, displayPlayheadMs(), addition);
        scheduleOverlayDropPreviewClear();
        // With no clip added there is nothing to select or announce. If a batch is open, its
        // destructor ends it on this return.
        if (!clip) {
            return;
        }
        if (playing) {
            // Announced once playback stops, so the picture does not stutter meanwhile.
            selectedOverlayId_.reset();
            project->selectOverlayClip(clip->clipId, false);
            // A second drop during playback supersedes the first one's timer: with generations 1
            // and 2, the first timer sees 2 and stops, and the second does the flush.
            const int generation = ++overlayDeferredFlushGeneration_;
            delay(kOverlayDeferredFlushMs).then(this, [this, generation, project] {
                runOverlayDeferredFlush(generation, project);
            });
        } else {
            selectWorkspaceOverlay(std::nullopt);
            project->selectOverlayClip(clip->clipId);
            // Ends the batch before the panel is opened, so the listeners have the clip and its
            // selection by then. Leaving it to the end of the scope would reverse that order.
            batch.reset();
            if (models_.studio) {
                models_.studio->openOverlayPanel();
            }
        }
        return;
    }
    scheduleOverlayDropPreviewClear();
    if (models_.studio) {
        // The studio is given the normalised drop point itself, not the centred offset that the
        // clip route computes.
        models_.studio->placeOverlayOnVideo(*id, *point);
    }
    // Comes after the placement because a selection counts only while the overlay is enabled on
    // the video surface, and because this call rebuilds as soon as the id changes.
    selectWorkspaceOverlay(*id);
}

// Finishes a drop made during playback. The captured project is compared with the current one
// before it is used, so a project that has since been replaced is not touched.
void VideoWorkspaceState::runOverlayDeferredFlush(int generation, ProjectState* project) {
    if (disposed_ || generation != overlayDeferredFlushGeneration_ || models_.project != project) {
        return;
    }
    if (project->playing()) {
        // Still playing, so it waits another interval. The generation is passed on unchanged,
        // which lets a newer drop end this chain.
        delay(kOverlayDeferredFlushMs).then(this, [this, generation, project] {
            runOverlayDeferredFlush(generation, project);
        });
        return;
    }
    project->flushDeferredEdit();
    if (models_.studio) {
        models_.studio->openOverlayPanel();
    }
    // Makes up for the rebuild that the drop left out while the picture was playing.
    rebuild();
}

// ---- selection ---------------------------------------------------------------------------------

void VideoWorkspaceState::selectWorkspaceOverlay(const std::optional<std::string>& overlayId) {
    if (overlayId != selectedOverlayId_) {
        selectedOverlayId_ = overlayId;
        rebuild();
    }
    if (overlayId && models_.studio) {
        models_.studio->selectOverlay(*overlayId);
    }
}

// Both selections have to go, since clearing the workspace id leaves the project's selected clip
// as it was.
void VideoWorkspaceState::clearOverlaySelections() {
    selectWorkspaceOverlay(std::nullopt);
    if (models_.project) {
        models_.project->selectOverlayClip(std::nullopt);
    }
}

// As soon as the timeline holds an overlay clip, the picture's own selection stops counting,
// though its id stays stored. A timeline with an empty clip list does not count as timeline mode.
bool VideoWorkspaceState::workspaceSelectionCounts() const {
    const bool timelineMode =
        models_.project && models_.project->timeline() && !models_.project->timeline()->overlayClips->empty();
    return !timelineMode && selectedOverlayId_ && models_.studio &&
           isStudioOverlayOnVideo(*models_.studio, *selectedOverlayId_);
}

std::vector<OverlayDefinition> VideoWorkspaceState::trayOverlays() const {
    return models_.studio ? models_.studio->trayOverlays() : std::vector<OverlayDefinition>{};
}

// ---- geometry save -----------------------------------------------------------------------------

void VideoWorkspaceState::scheduleOverlayGeometrySave() {
    const int generation = ++overlayGeometrySaveGeneration_;
    ProjectState* project = models_.project;
    delay(kOverlayGeometrySaveMs).then(this, [this, generation, project] {
        runOverlayGeometrySave(generation, project);
    });
}

// The geometry is already in the project at this point; what waits here is the save revision. It
// is not bumped during playback: the check repeats at the same interval with the same generation
// until playback stops or a newer change takes over.
void VideoWorkspaceState::runOverlayGeometrySave(int generation, ProjectState* project) {
    if (disposed_ || generation != overlayGeometrySaveGeneration_ || !project || models_.project != project) {
        return;
    }
    if (isPlaying_) {
        delay(kOverlayGeometrySaveMs).then(this, [this, generation, project] {
            runOverlayGeometrySave(generation, project);
        });
        return;
    }
    project->bumpSaveRevision();
}

// ---- the layer's inputs ------------------------------------------------------------------------

double VideoWorkspaceState::overlayLayerTimeMs() const {
    return shownTimeMs(playbackView_.playheadMs);
}

// Builds the inputs of the cards for the shown time. The cards come either from timeline clips or
// from studio overlays, never from both. The result stays empty when the state is disposed, when
// the project or studio is missing, or when nothing is there to show or select.
OverlayLayerInputs VideoWorkspaceState::overlayLayerInputs() {
    OverlayLayerInputs layer;
    ProjectState* project = models_.project;
    StudioState* studio = models_.studio;
    TelemetryState* telemetry = models_.telemetry;
    if (disposed_ || !project || !studio) {
        return layer;
    }
    const double t = overlayLayerTimeMs();
    const Timeline::Ptr& timeline = project->timeline();
    // Decided by the timeline's own clip list, not by what is visible at this time. If its clips
    // are all hidden or lie outside the shown moment, the studio overlays still do not come back.
    const bool timelineMode = timeline && !timeline->overlayClips->empty();
    std::vector<TimelineOverlayPlacement> placements;
    if (timelineMode) {
        // When drag preview clips are present they replace the timeline's list, so the cards
        // follow the drag before it is committed.
        const std::optional<OverlayClipList>& live = project->overlayDragPreviewClips();
        placements =
            timelineOverlayPlacementsAt(live ? **live : *timeline->overlayClips, project->hiddenOverlayTracks(), t);
    }
    const std::optional<std::string>& selectedClip = project->selectedOverlayClipId();
    // A selected clip counts only while it is among the placements for this time. Once the
    // playhead leaves it, the clip stays selected in the project but no longer asks for a deselect
    // layer.
    const bool clipSelectionCounts =
        selectedClip && std::any_of(placements.begin(), placements.end(),
                                    [&](const TimelineOverlayPlacement& p) { return p.clip->clipId == *selectedClip; });
    const bool studioSelectionCounts = workspaceSelectionCounts();
    const std::vector<OverlayDefinition> studioOverlays =
        timelineMode ? std::vector<OverlayDefinition>{} : studio->videoSurfaceOverlays();
    // Leaves before the telemetry is resolved, so an empty picture does not pay for it.
    if (placements.empty() && studioOverlays.empty() && !clipSelectionCounts && !studioSelectionCounts) {
        return layer;
    }
    // While the 360 view is reframed on the picture its layer takes every pointer there.
    layer.deselectLayer = (clipSelectionCounts || studioSelectionCounts) && !reframeLayerShown();

    const TelemetrySnapshot base = overlayBaseSnapshot(t);
    TimelineTelemetryView baseView;
    if (telemetry) {
        baseView = resolveTimelineTelemetryView(OverlayDataRange::fullRecording, *project, base, *telemetry, t);
    }
    // Calibrated once and held through a shared pointer to const, so several cards can use the
    // same snapshot without copying it or changing it for one another.
    const auto calibrated =
        std::make_shared<const TelemetrySnapshot>(studio->applyAttitudeCalibration(baseView.snapshot));

    if (timelineMode) {
        const MapOverlaySettings::Ptr mapSettings = studio->aviationSettings()->mapSettings();
        layer.cards.reserve(placements.size());
        for (const TimelineOverlayPlacement& placement : placements) {
            const OverlayClip& clip = *placement.clip;
            OverlayCardInputs card;
            // The clip id is the key because two clips can show the same overlay. Studio cards use
            // the overlay id, of which there is one per definition.
            card.key = clip.clipId;
            card.overlay = placement.definition;
            card.clipId = clip.clipId;
            card.geometry = {toPoint(clip.offset), toSize(clip.size)};
            card.isTimelineClip = true;
            if (telemetry) {
                // Each clip has its own data range, so its view is resolved separately. When map
                // settings exist they take part in choosing the effective range.
                const OverlayDataRange range =
                    mapSettings ? effectiveOverlayDataRange(clip.overlayId, clip.dataRange, *mapSettings)
                                : clip.dataRange;
                // Resolved from the raw snapshot and calibrated once.
                TimelineTelemetryView view =
                    resolveTimelineTelemetryView(range, *project, base, *telemetry, t, nullptr, &clip);
                card.snapshot =
                    std::make_shared<const TelemetrySnapshot>(studio->applyAttitudeCalibration(view.snapshot));
                // The view belongs to this clip alone, so its points can be moved out. In the
                // branch below baseView is copied, because the next card needs it too.
                card.trackPoints = std::move(view.trackPoints);
                card.altitudeProfile = std::move(view.altitudePoints);
            } else {
                card.snapshot = calibrated;
                card.trackPoints = baseView.trackPoints;
                card.altitudeProfile = baseView.altitudePoints;
            }
            card.stopwatchData = clip.stopwatch;
            // Counted from the start of the clip: with the clip starting at 4000 ms and t at 6500
            // ms, the stopwatch gets 2500 ms.
            card.stopwatchTimeMs = t - clip.timelineStartMs;
            card.textData = clip.text;
            if (clip.text) {
                // Holds the elapsed time and the clip's length. A clip from 4000 to 9000 ms gives
                // a length of 5000; an end before the start gives 0 rather than a negative length.
                card.textTiming =
                    TextClipTiming{t - clip.timelineStartMs, std::max(clip.timelineEndMs - clip.timelineStartMs, 0.0)};
            }
            card.selected = selectedClip && *selectedClip == clip.clipId;
            // The same value for all cards of the layer, so a card that is not selected can tell
            // that another one is.
            card.anySelected = clipSelectionCounts;
            layer.cards.push_back(std::move(card));
        }
        return layer;
    }
    // These cards carry no clip id, and that is what later sends their selection, moves and
    // resizes to the studio instead of the project.
    for (const OverlayDefinition& definition : studioOverlays) {
        const OverlayUiState state = studio->overlayState(definition.id);
        OverlayCardInputs card;
        card.key = std::string(definition.id);
        card.overlay = definition;
        card.geometry = {state.offset, state.size};
        card.snapshot = calibrated;
        card.trackPoints = baseView.trackPoints;
        card.altitudeProfile = baseView.altitudePoints;
        // The flag has to be tested first: it is true only when selectedOverlayId_ holds a value,
        // which the dereference needs.
        card.selected = studioSelectionCounts && *selectedOverlayId_ == definition.id;
        card.anySelected = studioSelectionCounts;
        layer.cards.push_back(std::move(card));
    }
    return layer;
}

// ---- what the cards report ---------------------------------------------------------------------

void VideoWorkspaceState::selectOverlayCard(const OverlayCardInputs& card) {
    if (card.clipId) {
        selectWorkspaceOverlay(std::nullopt);
        if (models_.project) {
            models_.project->selectOverlayClip(*card.clipId);
        }
        if (models_.studio) {
            models_.studio->openOverlayPanel();
        }
        return;
    }
    selectWorkspaceOverlay(std::string(card.overlay.id));
}

void VideoWorkspaceState::removeOverlayCard(const std::string& overlayId, const std::optional<std::string>& clipId) {
    // Dropped first, so that no id of a removed overlay stays selected. An empty selection
    // compares unequal to any id.
    if (selectedOverlayId_ == overlayId) {
        selectWorkspaceOverlay(std::nullopt);
    }
    ProjectState* project = models_.project;
    // Text and stopwatch cards are removed clip by clip, so others of the same kind stay. For the
    // remaining overlays the clip id is ignored: the project removes by overlay id and the studio
    // disables the overlay as well.
    if (clipId && (overlayId == "textOverlay" || overlayId == "stopwatch")) {
        if (project) {
            project->removeOverlayClip(*clipId);
        }
        return;
    }
    if (project) {
        project->removeOverlay(overlayId);
    }
    if (models_.studio) {
        models_.studio->disableOverlay(overlayId);
    }
}

// Returns false only when there is no studio to take the overlay. The selection is dropped before
// the move.
bool VideoWorkspaceState::moveOverlayCardToTray(const std::string& overlayId) {
    if (!models_.studio) {
        return false;
    }
    if (selectedOverlayId_ == overlayId) {
        selectWorkspaceOverlay(std::nullopt);
    }
    models_.studio->moveOverlayToTray(overlayId);
    return true;
}

// Looks at the current timeline or studio state, not at the card, whose inputs may be older than
// the last change.
bool VideoWorkspaceState::overlayCardTargetExists(const OverlayCardInputs& card) const {
    if (card.clipId) {
        ProjectState* project = models_.project;
        if (!project || !project->timeline()) {
            return false;
        }
        const OverlayClipList& clips = project->timeline()->overlayClips;
        return std::any_of(clips->begin(), clips->end(),
                           [&](const OverlayClip::Ptr& clip) { return clip->clipId == *card.clipId; });
    }
    return models_.studio && isStudioOverlayOnVideo(*models_.studio, std::string(card.overlay.id));
}

void VideoWorkspaceState::moveOverlayCard(const OverlayCardInputs& card, QPointF offset) {
    // A card torn down after its overlay went (undo, the timeline panel) hands on nothing: no
    // save, no usage event about an overlay that is not there.
    if (!overlayCardTargetExists(card)) {
        return;
    }
    // A clip's new offset goes to the project and needs the delayed save; a studio overlay is
    // handed to the studio and no save is scheduled here.
    if (card.clipId) {
        if (models_.project) {
            models_.project->updateOverlayClipGeometry(*card.clipId, OverlayOffset{offset.x(), offset.y()});
            scheduleOverlayGeometrySave();
        }
        return;
    }
    if (models_.studio) {
        const std::string id(card.overlay.id);
        // The studio call takes offset and size together, so a plain move passes the current size
        // back unchanged.
        models_.studio->resizeOverlayOnVideo(id, offset, models_.studio->overlayState(id).size);
    }
}

void VideoWorkspaceState::resizeOverlayCard(const OverlayCardInputs& card, const OverlayPlacementGeometry& geometry) {
    if (!overlayCardTargetExists(card)) {
        return;
    }
    if (card.clipId) {
        if (models_.project) {
            models_.project->updateOverlayClipGeometry(*card.clipId,
                                                       OverlayOffset{geometry.offset.x(), geometry.offset.y()},
                                                       OverlaySize{geometry.size.width(), geometry.size.height()});
            scheduleOverlayGeometrySave();
        }
        return;
    }
    if (models_.studio) {
        models_.studio->resizeOverlayOnVideo(std::string(card.overlay.id), geometry.offset, geometry.size);
    }
}

// The geometry was already applied by moveOverlayCard, so the end of a move only logs the usage
// event, under the overlay id for clips and studio overlays alike.
void VideoWorkspaceState::endOverlayCardMove(const OverlayCardInputs& card) {
    if (models_.studio && overlayCardTargetExists(card)) {
        models_.studio->logOverlayMoved(std::string(card.overlay.id));
    }
}

void VideoWorkspaceState::endOverlayCardResize(const OverlayCardInputs& card) {
    if (models_.studio && overlayCardTargetExists(card)) {
        models_.studio->logOverlayResized(std::string(card.overlay.id));
    }
}

// ---- inline text -------------------------------------------------------------------------------

void VideoWorkspaceState::beginOverlayTextEdit(const std::string& clipId) {
    pausePlayback();
    selectWorkspaceOverlay(std::nullopt);
    if (models_.project) {
        models_.project->selectOverlayClip(clipId);
    }
    if (models_.studio) {
        models_.studio->openOverlayPanel();
    }
    if (models_.project) {
        models_.project->beginEditTransaction();
    }
}

void VideoWorkspaceState::previewOverlayTextEdit(const std::string& clipId, const QString& text) {
    ProjectState* project = models_.project;
    if (!project || !project->timeline()) {
        return;
    }
    const std::string content = text.toStdString();
    for (const OverlayClip::Ptr& clip : *project->timeline()->overlayClips) {
        if (clip->clipId == clipId) {
            // Unchanged text causes no project update. A clip without text is left alone too.
            if (clip->text && clip->text->content() != content) {
                project->updateOverlayText(clipId, clip->text->copyWith({.content = content}));
            }
            // Leaving right after the update also keeps the loop from stepping on through a clip
            // list that the update may have replaced.
            return;
        }
    }
}

// Applies the final text through the preview path, then closes the transaction. It is closed even
// if the clip no longer exists or the text did not change.
void VideoWorkspaceState::commitOverlayTextEdit(const std::string& clipId, const QString& text) {
    ProjectState* project = models_.project;
    if (!project) {
        return;
    }
    try {
        previewOverlayTextEdit(clipId, text);
    } catch (...) {
        // The transaction opened at the edit's start ends whatever happened to the update.
        project->endEditTransaction();
        throw;
    }
    project->endEditTransaction();
}

}  // namespace orvelle
