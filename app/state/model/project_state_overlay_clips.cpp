// Overlay clip edits and the AI text preview of ProjectState.
#include "state/model/project_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/clamp.h"
#include "core/json_read.h"
#include "core/new_id.h"
#include "timeline/model/timeline_normalization.h"

namespace orvelle {

namespace {

// An optional time that is absent or a finite number; an edit changes nothing for any other.
bool overlayEditTimeUsable(std::optional<double> timeMs) {
    // Without this check an infinite end would pass the clamps of a trim whenever no later
    // neighbour on the row sets a limit.
    return !timeMs || std::isfinite(*timeMs);
}

// addOverlayClip() gives these two ids their own data, place and size. An overlay with another id
// keeps the offset and size it was asked for, or the general defaults.
constexpr const char* kStopwatchOverlayId = "stopwatch";
constexpr const char* kTextOverlayId = "textOverlay";
constexpr OverlayOffset kStopwatchOffset{0.06, 0.2};
constexpr OverlayOffset kTextOffset{0.25, 0.72};
constexpr OverlaySize kTextSize{0.5, 0.18};
constexpr double kMinDefaultLengthMs = 60000.0;
constexpr double kMaxDefaultLengthMs = 300000.0;
// Clips with text are held to this length when added and when trimmed; clips without text fall
// under kMinLengthMs instead.
constexpr double kTextMinLengthMs = 1000.0;
constexpr double kMinLengthMs = 50.0;
// Neighbours that end or start within this of a trimmed clip's old bounds limit the trim.
constexpr double kNeighbourToleranceMs = 0.001;
// The strip design is wider and flatter than the round ones.
constexpr double kStripWidthFactor = 1.5;
constexpr double kStripHeightDivisor = 2.6;
constexpr double kMinStopwatchWidth = 0.08;
constexpr double kAiPreviewHoldMs = 2000.0;
// An overlay ending this little after the video's end still counts as ending with it.
constexpr double kPastVideoToleranceMs = 0.5;

// Without an end of its own an overlay lasts a quarter of the video, within one and five minutes.
double defaultOverlayLengthMs(double videoEndMs) {
    // A video of 120000 ms gives a quarter of 30000, raised to 60000; one of 600000 gives 150000;
    // one of 2400000 gives 600000, cut to 300000. Without video the lower bound is the length.
    return videoEndMs > 0.0 ? clampDouble(0.25 * videoEndMs, kMinDefaultLengthMs, kMaxDefaultLengthMs)
                            : kMinDefaultLengthMs;
}

double endOf(const OverlayClip& clip) {
    return clip.timelineEndMs;
}

// The entry and exit length of a text: its AI phases when it has an AI animation, else its
// classic animations.
std::pair<double, double> textInOutMs(const TextOverlayData& text) {
    if (text.aiAnim()) {
        return {text.aiAnim()->in().durationMs(), text.aiAnim()->out().durationMs()};
    }
    return {text.animations()->inAnim().durationMs(), text.animations()->outAnim().durationMs()};
}

// Copies the list of pointers and swaps one entry, so the old list stays intact for whoever still
// holds it. The index is not checked here: it has to come from indexOfClip() on the same list.
OverlayClipList withClipReplaced(const OverlayClipList& clips, std::size_t index, OverlayClip::Ptr clip) {
    std::vector<OverlayClip::Ptr> changed = *clips;
    changed[index] = std::move(clip);
    return makeSharedList(std::move(changed));
}

// Returns a position instead of the clip because withClipReplaced() needs the index. An unknown id
// gives nullopt, which the edits below treat as nothing to do.
std::optional<std::size_t> indexOfClip(const OverlayClipList& clips, const std::string& clipId) {
    const auto found = std::find_if(clips->begin(), clips->end(),
                                    [&clipId](const OverlayClip::Ptr& clip) { return clip->clipId == clipId; });
    if (found == clips->end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - clips->begin());
}

}  // namespace

// Stands in a default-constructed canvas when there is no effective one, so overlay sizes can be
// worked out at that point too.
double ProjectState::effectiveCanvasAspect() const {
    const ProjectCanvas::Ptr canvas = effectiveCanvas();
    return canvasAspect(canvas ? *canvas : ProjectCanvas{});
}

// Width and height are fractions of the canvas, so multiplying by the aspect makes the overlay
// square in pixels. At 1920x1080 the width 0.18 is 345.6 px, and the height 0.18 * 1.778 = 0.32 is
// 345.6 px as well. Portrait canvases get the larger fraction because their width is the short
// side.
OverlaySize ProjectState::defaultOverlayFraction() const {
    const double aspect = effectiveCanvasAspect();
    const double width = aspect >= 1.0 ? 0.18 : 0.34;
    return {width, width * aspect};
}

// Settles the values in a fixed order, each step relying on the one before: the start is pulled
// back into the video, the overlay id fills in data, place and size, the end follows from the
// start, and the row is searched for that span. A start or end that is not finite returns null
// before anything changes.
OverlayClip::Ptr ProjectState::addOverlayClip(const std::string& overlayId, const TextOverlayData::Ptr& text,
                                              int64_t trackIndex, double startMs, const OverlayClipAddition& options) {
    if (!std::isfinite(startMs) || (options.timelineEndMs && !std::isfinite(*options.timelineEndMs))) {
        return nullptr;
    }
    const double videoEnd = videoEndMs();
    OverlayOffset offset = options.offset.value_or(kDefaultOverlayOffset);
    OverlaySize size = options.size.value_or(kDefaultOverlaySize);
    std::optional<double> endMs = options.timelineEndMs;
    // Asked for at or after the video's end (a drop past the last clip, the playhead left at the
    // end), the overlay would lie over no picture: it comes back so that it ends with the video.
    if (videoEnd > 0.0 && startMs >= videoEnd) {
        // With a video of 100000 ms, a request for 120000 to 130000 has length 10000 and becomes
        // 90000 to 100000. Without an end the default length of 60000 is used, cut to the video's
        // length, and the start becomes 40000. A length greater than the video's puts the start at
        // 0.
        const double length =
            endMs ? std::max(0.0, *endMs - startMs) : std::min(defaultOverlayLengthMs(videoEnd), videoEnd);
        const double inside = std::max(0.0, videoEnd - length);
        // A given end moves by the same shift as the start, which keeps the asked length. An
        // absent end stays absent and is worked out further down from the new start.
        if (endMs) {
            endMs = *endMs - (startMs - inside);
        }
        startMs = inside;
    }
    TextOverlayData::Ptr clipText = text;
    StopwatchOverlayData::Ptr stopwatch;
    if (overlayId == kStopwatchOverlayId) {
        // A stopwatch without an end of its own runs to the end of the video instead of taking the
        // default length. With no video, or none after the start, the default length below
        // applies.
        if (!endMs && startMs < videoEnd) {
            endMs = videoEnd;
        }
        // The general default counts as "not chosen", so a caller that passes exactly that value
        // also gets the size meant for this overlay. The offset checks here and in the text branch
        // work the same way.
        if (size == kDefaultOverlaySize) {
            size = defaultOverlayFraction();
        }
        if (offset == kDefaultOverlayOffset) {
            offset = kStopwatchOffset;
        }
        stopwatch = std::make_shared<const StopwatchOverlayData>();
    } else if (overlayId == kTextOverlayId) {
        // A new text without data of its own takes over the style of the last text overlay, but
        // with the default content in place of the old words.
        if (!clipText) {
            clipText = lastTextOverlayData_
                           ? lastTextOverlayData_->copyWith({.content = TextOverlayData::kDefaultContent})
                           : TextOverlayData::defaultOverlay();
        }
        if (offset == kDefaultOverlayOffset) {
            offset = kTextOffset;
        }
        if (size == kDefaultOverlaySize) {
            size = kTextSize;
        }
    }
    double end = 0.0;
    if (endMs) {
        end = *endMs;
    } else {
        end = startMs + defaultOverlayLengthMs(videoEnd);
        // The default length is cut at the video's end: starting at 70000 in a video of 100000,
        // the end 130000 becomes 100000. Without video there is nothing to cut it to.
        if (startMs < videoEnd) {
            end = std::min(end, videoEnd);
        }
    }
    // This comes after the cut at the video's end and can undo part of it: a text placed at 99500
    // in a video of 100000 ends at 100500. It depends on the data, not on the overlay id.
    if (clipText) {
        end = std::max(end, startMs + kTextMinLengthMs);
    } else if (end < startMs + kMinLengthMs) {
        // An end at, before or barely after the start is not stretched to the minimum but replaced
        // by a full default length of 60000 ms.
        end = startMs + kMinDefaultLengthMs;
    }
    // With preferFreeTrack the asked row is ignored. Otherwise a negative row counts as row 0.
    int64_t track = options.preferFreeTrack ? firstFreeOverlayTrack(startMs, end) : std::max<int64_t>(trackIndex, 0);
    const double length = end - startMs;
    // The new clip is not in the timeline yet, so no clip has to be left out of the search and the
    // excluded id is empty. The end is set later from this start plus the length, so a shifted
    // clip keeps its length.
    double start = freeOverlayStartMs("", track, length, startMs);
    // The nearest free stretch of the asked row may lie after the video (an overlay spanning the
    // whole video already sits there). Pushed that far the overlay would show over no picture; it
    // stays at the asked time on the first row free there instead.
    if (videoEnd > 0.0 && start > startMs && start + length > videoEnd + kPastVideoToleranceMs) {
        // This row can be a new one above all the others; the track count is raised for it when
        // the timeline is stored.
        track = firstFreeOverlayTrack(startMs, end);
        start = startMs;
    }

    auto clip = std::make_shared<OverlayClip>();
    clip->clipId = newId();
    clip->overlayId = overlayId;
    clip->trackIndex = track;
    clip->timelineStartMs = start;
    clip->timelineEndMs = start + length;
    clip->surface = OverlaySurface::video;
    clip->offset = offset;
    clip->size = size;
    clip->text = clipText;
    clip->stopwatch = stopwatch;

    std::vector<OverlayClip::Ptr> clips = *timeline_->overlayClips;
    clips.push_back(clip);
    applyTimelineKeepingVideoLayout(
        timeline_->copyWith({.overlayClips = makeSharedList(std::move(clips)),
                             .overlayTrackCount = std::max(timeline_->overlayTrackCount, track + 1)}),
        {.notify = options.notify, .persistentEdit = options.persistentEdit, .recordHistory = options.recordHistory});
    if (options.trackAnalytics) {
        trackUsage("timeline_overlay_added", {{"overlay_id", overlayId}, {"track_index", trackIndex}});
        if (clipText && clipText->creationPresetId()) {
            trackUsage("text_creation_preset_added", {{"preset_id", *clipText->creationPresetId()}});
        }
    }
    return clip;
}

// Returns the lowest row with no clip overlapping the span. With rows 0 and 2 busy it returns 1;
// with all rows busy it returns one past the highest; with no overlays it returns 0. Rows the user
// has hidden count like the others.
int64_t ProjectState::firstFreeOverlayTrack(double startMs, double endMs) const {
    // One pass marks the busy rows, so a long overlay list costs no more than one look at each clip.
    int64_t highest = -1;
    for (const auto& clip : *timeline_->overlayClips) {
        highest = std::max(highest, clip->trackIndex);
    }
    // Starting at -1 gives an empty vector when there are no clips. Every row from 0 up to the
    // highest used one has an entry, which keeps the index below within bounds.
    std::vector<bool> busy(static_cast<std::size_t>(std::max<int64_t>(highest + 1, 0)), false);
    for (const auto& clip : *timeline_->overlayClips) {
        // Spans that merely touch do not overlap: a clip ending at 5000 leaves its row free for
        // one that starts at 5000.
        if (clip->trackIndex >= 0 && startMs < endOf(*clip) && endMs > clip->timelineStartMs) {
            busy[static_cast<std::size_t>(clip->trackIndex)] = true;
        }
    }
    const auto firstFree = std::find(busy.begin(), busy.end(), false);
    return static_cast<int64_t>(firstFree - busy.begin());
}

double ProjectState::freeOverlayStartMs(const std::string& excludeClipId, int64_t trackIndex, double durationMs,
                                        double wantedStartMs, const std::optional<OverlayClipList>& clips) const {
    // The qualified name is needed, as this member hides the free function of the same name. A
    // caller may pass its own list to search one that is not stored in the timeline; otherwise the
    // present overlays are used.
    return orvelle::freeOverlayStartMs(excludeClipId, trackIndex, durationMs, wantedStartMs,
                                       *clips.value_or(timeline_->overlayClips));
}

// Preview clips sit in the timeline among the ordinary ones, and this id set is what tells them
// apart. Edits ask here to decide whether they may leave an undo step and count as persistent.
bool ProjectState::isAiPreviewOverlayClip(const std::string& clipId) const {
    return aiPreviewClipIds_.contains(clipId);
}

// The set holds the hidden rows, so a row that was never toggled is visible.
bool ProjectState::isOverlayTrackVisible(int64_t trackIndex) const {
    return !hiddenOverlayTracks_.contains(trackIndex);
}

// Judges by the selection which clip the deferred edit concerned: with a preview selected the save
// revision stays as it is, since a preview is not a persistent edit. Listeners are told either
// way.
void ProjectState::flushDeferredEdit() {
    if (!(selectedOverlayClipId_ && isAiPreviewOverlayClip(*selectedOverlayClipId_))) {
        bumpSaveRevision();
    }
    notify();
}

void ProjectState::completeDeferredEdit() {
    if (!deferredEditPending_) return;
    // Cleared before the flush, so that a second call arriving while listeners are being notified
    // returns at once instead of flushing again.
    deferredEditPending_ = false;
    flushDeferredEdit();
    reloadPlaybackForEditedClips();
}

// Removes all clips with the overlay id in a single edit, unlike removeOverlayClip(), which goes
// by the id of one clip.
void ProjectState::removeOverlay(const std::string& overlayId) {
    std::vector<OverlayClip::Ptr> kept;
    std::set<int64_t> emptiedRows;
    bool selectionRemoved = false;
    for (const auto& clip : *timeline_->overlayClips) {
        if (clip->overlayId == overlayId) {
            emptiedRows.insert(clip->trackIndex);
            selectionRemoved = selectionRemoved || clip->clipId == selectedOverlayClipId_;
        } else {
            kept.push_back(clip);
        }
    }
    // Nothing matched, so the timeline is left alone and no edit is applied.
    if (kept.size() == timeline_->overlayClips->size()) {
        return;
    }
    // Rows that still hold a clip drop out of the set. If clips were removed from rows 1 and 3 and
    // another clip remains on row 3, only row 1 counts as emptied.
    for (const auto& clip : kept) {
        emptiedRows.erase(clip->trackIndex);
    }
    for (const int64_t row : emptiedRows) {
        // An emptied row loses its hidden mark; otherwise the next overlay placed there would be
        // invisible from the start.
        hiddenOverlayTracks_.erase(row);
    }
    if (selectionRemoved) {
        selectedOverlayClipId_.reset();
    }
    applyTimelineKeepingVideoLayout(timeline_->copyWith({.overlayClips = makeSharedList(std::move(kept))}));
}

void ProjectState::removeOverlayClip(const std::string& clipId) {
    std::vector<OverlayClip::Ptr> kept;
    std::optional<int64_t> removedRow;
    for (const auto& clip : *timeline_->overlayClips) {
        if (clip->clipId == clipId) {
            removedRow = clip->trackIndex;
        } else {
            kept.push_back(clip);
        }
    }
    // The same rule as in removeOverlay(): the hidden mark goes once the last clip has left the
    // row.
    if (removedRow && std::none_of(kept.begin(), kept.end(),
                                   [&](const OverlayClip::Ptr& clip) { return clip->trackIndex == *removedRow; })) {
        hiddenOverlayTracks_.erase(*removedRow);
    }
    if (selectedOverlayClipId_ == clipId) {
        selectedOverlayClipId_.reset();
    }
    // Erasing the id also tells whether the clip was a preview. Removing a preview must leave no
    // undo step, because the clip was added without one.
    const bool preview = aiPreviewClipIds_.erase(clipId) > 0;
    // With no preview left the key is dropped too, so a later commitAiTextPreview() with that key
    // does nothing.
    if (aiPreviewClipIds_.empty()) {
        aiPreviewKey_.reset();
    }
    // An unknown id still applies the unchanged timeline: the edit entry leaves no undo step for it.
    applyTimelineKeepingVideoLayout(timeline_->copyWith({.overlayClips = makeSharedList(std::move(kept))}),
                                    {.persistentEdit = !preview, .recordHistory = !preview});
}

void ProjectState::setOverlayClipDataRange(const std::string& clipId, OverlayDataRange range) {
    bool changed = false;
    std::vector<OverlayClip::Ptr> clips;
    clips.reserve(timeline_->overlayClips->size());
    for (const auto& clip : *timeline_->overlayClips) {
        // A clip that already has the range is passed on as it is. If no clip changes, no edit is
        // applied at all.
        if (clip->clipId == clipId && clip->dataRange != range) {
            clips.push_back(clip->copyWith({.dataRange = range}));
            changed = true;
        } else {
            clips.push_back(clip);
        }
    }
    if (changed) {
        applyTimelineKeepingVideoLayout(timeline_->copyWith({.overlayClips = makeSharedList(std::move(clips))}));
    }
}

void ProjectState::toggleOverlayTrackHidden(int64_t trackIndex) {
    // Hiding a row does not touch the timeline, so this method does itself what the timeline edits
    // get from the apply call. The checkpoint has to come before the change to hold the old state.
    recordUndoCheckpoint();
    // erase() returns 0 when the row was not hidden, and then the row is added instead.
    if (!hiddenOverlayTracks_.erase(trackIndex)) {
        hiddenOverlayTracks_.insert(trackIndex);
    }
    bumpSaveRevision();
    notify();
}

void ProjectState::updateStopwatchOverlay(const std::string& clipId, const StopwatchOverlayData::Ptr& stopwatch,
                                          const std::string& settingName) {
    if (!stopwatch) {
        return;
    }
    // This reference, and the clip taken from it below, point into the present timeline. They may
    // be gone once the new timeline has been applied, so nothing after that call may use them.
    const OverlayClipList& clips = timeline_->overlayClips;
    const auto index = indexOfClip(clips, clipId);
    if (!index || (*clips)[*index]->overlayId != kStopwatchOverlayId) {
        return;
    }
    const OverlayClip& clip = *(*clips)[*index];
    // A stopwatch clip without data counts as one with default settings, so storing the defaults
    // on it is no change.
    const StopwatchOverlayData::Ptr old =
        clip.stopwatch ? clip.stopwatch : std::make_shared<const StopwatchOverlayData>();
    if (old->toJson().dump() == stopwatch->toJson().dump()) {
        return;
    }
    OverlaySize size = clip.size;
    if (old->design() != stopwatch->design()) {
        const bool toStrip = stopwatch->design() == StopwatchDesign::strip;
        // Back from the strip the factor is the inverse of 1.5, so a width of 0.2 becomes 0.3 and
        // then 0.2 again. The clamp can break that: 0.7 would become 1.05, is cut to 1.0 and
        // returns as 0.667. Between two round designs the width stays.
        const double factor = toStrip ? kStripWidthFactor : old->design() == StopwatchDesign::strip ? 2.0 / 3.0 : 1.0;
        size.w = clampDouble(clip.size.w * factor, kMinStopwatchWidth, 1.0);
        // The height is worked out anew from the clamped width and the canvas shape, so a change
        // of design gives up any height the user had set.
        size.h = effectiveCanvasAspect() * size.w / (toStrip ? kStripHeightDivisor : 1.0);
    }
    applyTimelineKeepingVideoLayout(timeline_->copyWith(
        {.overlayClips = withClipReplaced(clips, *index, clip.copyWith({.size = size, .stopwatch = stopwatch}))}));
    std::string value = settingName;
    if (settingName == "design") {
        value = enumName(stopwatch->design(), kStopwatchDesignNames);
    } else if (settingName == "precision") {
        value = enumName(stopwatch->precision(), kStopwatchPrecisionNames);
    }
    trackUsage("overlay_setting_changed", {{"overlay_id", kStopwatchOverlayId},
                                           {"overlay_category", "carTrack"},
                                           {"setting", settingName},
                                           {"value", value}});
}

// Moves one or both edges within the gap between the neighbours on the row. With neighbours ending
// at 8000 and starting at 25000, a clip trimmed to 5000 to 30000 ends up at 8000 to 25000. An edge
// that is not given keeps its present time.
void ProjectState::commitOverlayClipTrim(const std::string& clipId, std::optional<double> startMs,
                                         std::optional<double> endMs, TimelineEditOptions options) {
    const OverlayClipList& clips = timeline_->overlayClips;
    const auto index = indexOfClip(clips, clipId);
    if (!index || !overlayEditTimeUsable(startMs) || !overlayEditTimeUsable(endMs)) {
        return;
    }
    const OverlayClip& clip = *(*clips)[*index];
    double start = std::max(0.0, startMs.value_or(clip.timelineStartMs));
    double end = endMs.value_or(clip.timelineEndMs);
    double previousLimit = 0.0;
    double nextLimit = std::numeric_limits<double>::infinity();
    // The limits come from the clip's old span, not the wanted one, so a trim cannot jump over a
    // neighbour.
    for (const auto& other : *clips) {
        if (other.get() == &clip || other->trackIndex != clip.trackIndex) {
            continue;
        }
        // A clip overlapping the old span is neither before nor after it.
        if (endOf(*other) <= clip.timelineStartMs + kNeighbourToleranceMs) {
            previousLimit = std::max(previousLimit, endOf(*other));
        } else if (other->timelineStartMs >= clip.timelineEndMs - kNeighbourToleranceMs) {
            nextLimit = std::min(nextLimit, other->timelineStartMs);
        }
    }
    start = std::max(start, previousLimit);
    end = std::min(end, nextLimit);
    // The minimum length is applied last and moves the end, not the start. If that pushes the end
    // past the next clip, the whole trim is refused: a text with its start at 24500 and a
    // neighbour at 25000 would need 25500.
    end = std::max(end, start + (clip.text ? kTextMinLengthMs : kMinLengthMs));
    if (end > nextLimit || (start == clip.timelineStartMs && end == clip.timelineEndMs)) {
        return;
    }
    OverlayClip::Changes changes{.timelineStartMs = start, .timelineEndMs = end};
    // A start moved from 10000 to 8000 gives a shift of +2000: a marker at 3000 becomes 5000 and
    // still stands at 13000 on the timeline.
    if (clip.stopwatch) {
        // Markers are clip-relative: moving them back by the start's shift keeps them in place on the timeline.
        changes.stopwatch = clip.stopwatch->shiftMarkers(clip.timelineStartMs - start);
    }
    // Overrides what the caller asked for: a preview's edits stay out of the history until
    // commitAiTextPreview() makes it an ordinary clip.
    if (isAiPreviewOverlayClip(clipId)) {
        options.persistentEdit = false;
        options.recordHistory = false;
    }
    applyTimelineKeepingVideoLayout(
        timeline_->copyWith({.overlayClips = withClipReplaced(clips, *index, clip.copyWith(changes))}), options);
}

// Keeps the length and looks for a free place on the wanted row, where a trim would stop at the
// neighbours. The clip can therefore land at another time than asked, but it does not change to
// another row as an added one may.
void ProjectState::moveOverlayClip(const std::string& clipId, std::optional<double> startMs,
                                   std::optional<int64_t> trackIndex, TimelineEditOptions options) {
    const OverlayClipList& clips = timeline_->overlayClips;
    const auto index = indexOfClip(clips, clipId);
    if (!index || !overlayEditTimeUsable(startMs)) {
        return;
    }
    const OverlayClip& clip = *(*clips)[*index];
    const double durationMs = std::max(0.0, clip.timelineEndMs - clip.timelineStartMs);
    const int64_t track = std::max<int64_t>(0, trackIndex.value_or(clip.trackIndex));
    const double wanted = std::max(0.0, startMs.value_or(clip.timelineStartMs));
    // The clip's own id is left out of the search, or its old span would block small moves on the
    // same row.
    const double start = freeOverlayStartMs(clipId, track, durationMs, wanted);
    // Compares the place found, not the one asked for: a move that ends up where the clip already
    // was leaves no edit.
    if (track == clip.trackIndex && start == clip.timelineStartMs && start + durationMs == clip.timelineEndMs) {
        return;
    }
    if (isAiPreviewOverlayClip(clipId)) {
        options.persistentEdit = false;
        options.recordHistory = false;
    }
    applyTimelineKeepingVideoLayout(
        timeline_->copyWith(
            {.overlayClips = withClipReplaced(
                 clips, *index,
                 clip.copyWith({.trackIndex = track, .timelineStartMs = start, .timelineEndMs = start + durationMs})),
             .overlayTrackCount = std::max(timeline_->overlayTrackCount, track + 1)}),
        options);
}

// ---- AI text preview

void ProjectState::discardAiTextPreviews(bool notifyListeners) {
    // A key without clips is still cleared, so that no later commit can match it.
    if (aiPreviewClipIds_.empty()) {
        aiPreviewKey_.reset();
        return;
    }
    if (selectedOverlayClipId_ && aiPreviewClipIds_.contains(*selectedOverlayClipId_)) {
        selectedOverlayClipId_.reset();
    }
    // The shortened timeline is built while the ids are still there, as they say which clips to
    // leave out. The ids and the key are cleared before it is applied, so listeners told of the
    // change find no preview state left.
    const Timeline::Ptr without = timelineWithoutOverlayClips(timeline_, aiPreviewClipIds_);
    aiPreviewClipIds_.clear();
    aiPreviewKey_.reset();
    applyTimelineKeepingVideoLayout(without,
                                    {.notify = notifyListeners, .persistentEdit = false, .recordHistory = false});
}

OverlayClip::Ptr ProjectState::addAiTextPreviewOverlay(const TextOverlayData::Ptr& text, const std::string& previewKey,
                                                       double startMs) {
    // Checked before the old previews are discarded: a start that cannot be used leaves them in
    // place.
    if (!std::isfinite(startMs)) {
        return nullptr;
    }
    // The old previews go first so that they do not occupy a row when the new one looks for its
    // place. Listeners are not told here, because adding the new clip notifies them.
    discardAiTextPreviews(false);
    const TextOverlayData::Ptr shown = text ? text : TextOverlayData::defaultOverlay();
    const auto [inMs, outMs] = textInOutMs(*shown);
    // Room for the entry, two seconds of rest and the exit: 500 + 500 + 2000 gives 3000 ms.
    const double length = std::max(1.0, inMs + outMs + kAiPreviewHoldMs);
    const double videoEnd = videoEndMs();
    double start = startMs;
    // A preview that would run past the video is moved back: 3000 ms asked for at 9000 in a video
    // of 10000 starts at 7000. In a video of 2000 it starts at 0 and runs past the end.
    if (videoEnd > 0.0 && start + length > videoEnd) {
        start = std::max(0.0, videoEnd - length);
    }
    const OverlayClip::Ptr clip = addOverlayClip(kTextOverlayId, shown, 0, start,
                                                 {.timelineEndMs = start + length,
                                                  .preferFreeTrack = true,
                                                  .notify = true,
                                                  .persistentEdit = false,
                                                  .recordHistory = false,
                                                  .trackAnalytics = false});
    if (!clip) {
        return nullptr;
    }
    // The id is created in addOverlayClip(), so the clip can be marked as a preview only now.
    // Selecting it comes after the marking, so that the selected clip is already known as a
    // preview.
    aiPreviewClipIds_.insert(clip->clipId);
    aiPreviewKey_ = previewKey;
    selectOverlayClip(clip->clipId);
    return clip;
}

// Swaps the text in place: row, start and end stay, even when the new text has longer or shorter
// animations.
void ProjectState::updateAiTextPreview(const TextOverlayData::Ptr& text) {
    if (aiPreviewClipIds_.empty() || !text) {
        return;
    }
    std::vector<OverlayClip::Ptr> clips = *timeline_->overlayClips;
    bool changed = false;
    for (auto& clip : clips) {
        // Compares the texts by value, so a new object with the same content causes no edit.
        if (aiPreviewClipIds_.contains(clip->clipId) && !(clip->text && *clip->text == *text)) {
            clip = clip->copyWith({.text = text});
            changed = true;
        }
    }
    if (changed) {
        applyTimelineKeepingVideoLayout(timeline_->copyWith({.overlayClips = makeSharedList(std::move(clips))}),
                                        {.persistentEdit = false, .recordHistory = false});
    }
}

void ProjectState::commitAiTextPreview(const std::string& previewKey, const TextOverlayData::Ptr& savedText) {
    // A commit for a preview that has since been replaced or discarded does nothing, since its key
    // no longer matches.
    if (previewKey != aiPreviewKey_ || aiPreviewClipIds_.empty()) {
        return;
    }
    // Captured while the previews are still left out, so undo removes the committed clip.
    const ProjectEditSnapshot::Ptr before = captureEditSnapshot();
    const std::optional<std::string> sourceAiMediaId =
        savedText ? savedText->sourceAiMediaId() : std::optional<std::string>();
    std::vector<OverlayClip::Ptr> clips = *timeline_->overlayClips;
    for (auto& clip : clips) {
        if (!aiPreviewClipIds_.contains(clip->clipId)) {
            continue;
        }
        // The text on the clip is what gets committed. The saved text supplies the media id and
        // stands in as a whole only where a clip has no text.
        const TextOverlayData::Ptr base = clip->text ? clip->text : savedText;
        if (base) {
            clip = clip->copyWith({.text = base->copyWith({.sourceAiMediaId = sourceAiMediaId})});
        }
    }
    const Timeline::Ptr committed = timeline_->copyWith({.overlayClips = makeSharedList(std::move(clips))});
    // The clips keep their places and times, so the timeline is stored directly. The undo step,
    // save revision and notification then have to be made by hand below.
    storeTimeline(committed, resolver().withTimeline(committed));
    // From here on the clips are ordinary ones: the next discardAiTextPreviews() leaves them
    // alone, and their edits are recorded.
    aiPreviewClipIds_.clear();
    aiPreviewKey_.reset();
    pushUndoSnapshot(before);
    bumpSaveRevision();
    trackUsage("timeline_overlay_added", {{"overlay_id", kTextOverlayId}, {"source", "re_zazeze_preview"}});
    notify();
}

// Stores the new place and size without recording an undo step, raising the save revision or
// notifying listeners itself; flushDeferredEdit() is what does the last two. Any value that is not
// finite rejects the whole change.
void ProjectState::updateOverlayClipGeometry(const std::string& clipId, OverlayOffset offset,
                                             std::optional<OverlaySize> size) {
    if (!std::isfinite(offset.dx) || !std::isfinite(offset.dy) ||
        (size && (!std::isfinite(size->w) || !std::isfinite(size->h)))) {
        return;
    }
    std::vector<OverlayClip::Ptr> clips(timeline_->overlayClips->begin(), timeline_->overlayClips->end());
    bool changed = false;
    for (OverlayClip::Ptr& clip : clips) {
        if (clip->clipId != clipId) {
            continue;
        }
        if (clip->offset != offset || (size && clip->size != *size)) {
            clip = clip->copyWith({.offset = offset, .size = size ? size : std::optional<OverlaySize>()});
            changed = true;
        }
        // Clip ids are taken as unique, so the search ends at the first match, changed or not.
        break;
    }
    if (!changed) {
        return;
    }
    const Timeline::Ptr timeline = timeline_->copyWith({.overlayClips = makeSharedList(std::move(clips))});
    storeTimeline(timeline, resolver().withTimeline(timeline));
}

}  // namespace orvelle
