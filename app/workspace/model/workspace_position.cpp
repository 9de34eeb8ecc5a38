// Timeline playback: the player's position and playing events, the end of a clip and of the
// timeline, the re-seek guard and the throttled publishing of the playback view.
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/model/timeline_audio_preview.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

// Positions are compared as whole microseconds and playheads with a tolerance of half a
// millisecond, so playheads 100.0 and 100.4 match while 100.0 and 100.5 do not. The publisher
// compares with the last view it sent, not the last one computed, so slow drift still adds up to a
// change.
bool PlaybackViewState::sameForPublishing(const PlaybackViewState& other) const {
    return std::llround(positionMs * 1000.0) == std::llround(other.positionMs * 1000.0) &&
           std::abs(playheadMs - other.playheadMs) < 0.5;
}

// A supplied clock wins over the steady one. The steady clock counts from an arbitrary start, so
// only differences between two readings mean anything, which is how the throttles and hold-offs
// here use it.
int64_t VideoWorkspaceState::now() const {
    if (services_.nowMs) {
        return services_.nowMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The end is computed once per timeline object and kept until the project hands out a different
// pointer, so it relies on edits installing a new object instead of changing the held one. It is 0
// without a project or timeline, and callers read 0 as "no upper limit".
double VideoWorkspaceState::timelineEndMsNow() const {
    if (!models_.project) {
        return 0.0;
    }
    const Timeline::Ptr& timeline = models_.project->timeline();
    if (timeline != timelineEndOf_) {
        // Holding the timeline keeps its address from being reused by a later one.
        timelineEndOf_ = timeline;
        timelineEnd_ = timeline ? timeline->endMs() : 0.0;
    }
    return timelineEnd_;
}

bool VideoWorkspaceState::paused() const {
    return !isPlaying_ || !models_.project || !models_.project->playing();
}

bool VideoWorkspaceState::scrubbing() const {
    return models_.project && models_.project->scrubbing();
}

std::optional<double> VideoWorkspaceState::previewPlayhead() const {
    return models_.project ? models_.project->previewPlayheadMs() : std::nullopt;
}

void VideoWorkspaceState::writeProjectPlayhead(double ms) {
    if (models_.project && std::isfinite(ms)) {
        models_.project->setPlayheadMs(ms);
    }
}

VideoClip::Ptr VideoWorkspaceState::loadedClip() const {
    if (!models_.project || !loadedClipId_) {
        return nullptr;
    }
    // The item the player is on names the clip without a search of the whole timeline.
    const VideoClipList& clips = models_.project->resolver().sortedVideoClips();
    // The playlist can lag behind the sorted clips after an edit, so its index is used only when
    // it is in range and the clip there has the loaded id. Otherwise the lookup by id below
    // decides.
    if (const std::optional<int> index = playlist_.clipForItem(playlistIndex_);
        index && *index < static_cast<int>(clips->size()) &&
        (*clips)[static_cast<std::size_t>(*index)]->clipId == *loadedClipId_) {
        return (*clips)[static_cast<std::size_t>(*index)];
    }
    return models_.project->videoClipById(*loadedClipId_);
}

ActiveSample VideoWorkspaceState::activeSampleAt(double ms) const {
    return models_.project ? models_.project->activeSampleAt(ms) : ActiveSample::empty();
}

void VideoWorkspaceState::setPlaybackPosition(double positionMs, double playheadMs, bool publish) {
    positionMs_ = positionMs;
    playheadMs_ = playheadMs;
    if (publish) {
        publishPlaybackView();
    }
}

// Emits on the first call and afterwards only when the view differs enough to matter.
// lastPublishAt_ moves only with a real emission, so an unchanged view does not use up the
// throttle interval, while the native refresh is requested either way.
void VideoWorkspaceState::publishPlaybackView() {
    if (disposed_) {
        return;
    }
    const PlaybackViewState next{positionMs_, playheadMs_};
    if (!playbackViewPublishedOnce_ || !next.sameForPublishing(playbackView_)) {
        playbackViewPublishedOnce_ = true;
        playbackView_ = next;
        lastPublishAt_ = now();
        emit playbackViewChanged();
    }
    requestNativeRefresh();
}

// During plain playback, views go out at most about once per interval: at once when the interval
// has passed, otherwise through one delayed call. When paused, scrubbing or previewing, every
// change is published and rebuilt immediately.
void VideoWorkspaceState::publishThrottled() {
    if (!isPlaying_ || scrubbing() || previewPlayhead()) {
        publishPlaybackView();
        rebuild();
        return;
    }
    const int64_t at = now();
    if (!lastPublishAt_ || at - *lastPublishAt_ >= kPublishIntervalMs) {
        publishPlaybackView();
        return;
    }
    // One timer is enough, because it publishes whatever the fields hold when it fires and so
    // covers positions that arrive in between. With an interval of 100 ms and a last publish 40 ms
    // ago, it waits 60 ms.
    if (!publishTimerArmed_) {
        publishTimerArmed_ = true;
        delay(static_cast<int>(kPublishIntervalMs - (at - *lastPublishAt_))).then(this, [this] {
            publishTimerArmed_ = false;
            publishPlaybackView();
        });
    }
}

void VideoWorkspaceState::startAudioHoldOff() {
    audioSyncHoldOffUntil_ = now() + kAudioHoldOffMs;
    if (audioPreview_ && !disposed_) {
        audioPreview_->holdOffResyncs(kAudioHoldOffMs);
    }
}

// d is a time in the source media and v the matching timeline time. For a clip starting at 10000
// on the timeline with its in point at 2000, d = 3500 gives v = 10000 + (3500 - 2000) = 11500.
void VideoWorkspaceState::handlePlayerPosition(double d) {
    if (disposed_ || !models_.studio || compositionActive_ || !std::isfinite(d)) {
        return;
    }
    ProjectState* project = models_.project;
    const int64_t at = now();
    // Read once, so a jump started by the end-of-clip check further down does not change how the
    // rest of this event is handled.
    const bool holdOff = audioSyncHoldOffUntil_ && at < *audioSyncHoldOffUntil_;
    const VideoClip::Ptr clip = loadedClip();
    // 1. Stray positions of the item before a jump.
    if (clip && holdOff && !pendingSeekMs_ && !previewPlayhead() && !scrubbing() &&
        (d < clip->sourceInMs - kReseekToleranceMs || d > clip->sourceOutMs + kReseekToleranceMs)) {
        // Shortly after a jump, a position outside the clip's range is taken as a leftover of the
        // previous item and dropped before it can move the playhead. The guard looks again after a
        // delay, in case the player really stayed outside.
        armReseekGuard(clip->clipId);
        return;
    }
    // 2.
    models_.studio->setSourcePositionMs(std::round(d));
    // 3.
    double v = d;
    // The order of the cases below is a precedence: preview time, then scrub time, then a pending
    // seek, then the player's own position. Only the last one reflects real progress through a
    // clip, so only it leads to the end check.
    bool checkEnd = false;
    if (!project) {
        v = pendingSeekMs_.value_or(d);
    } else if (previewPlayhead()) {
        v = *previewPlayhead();
    } else if (scrubbing()) {
        v = project->playheadMs();
    } else if (pendingSeekMs_) {
        // Until the seek lands, the player may still report the old place. Using the target
        // instead keeps the playhead from jumping back.
        v = *pendingSeekMs_;
        writeProjectPlayhead(v);
    } else if (clip) {
        v = clip->timelineStartMs + (d - clip->sourceInMs);
        writeProjectPlayhead(v);
        checkEnd = true;
    }
    // 4.
    setPlaybackPosition(d, v, false);
    // playbackPositionEstimate adds the time elapsed since this moment to playheadMs_, so the two
    // have to be updated together.
    lastPositionEventAt_ = at;
    requestNativeRefresh();
    publishThrottled();
    // Comes after the position is stored and published, because it can start a jump that writes a
    // playhead and a pending seek of its own.
    if (checkEnd) {
        checkEndOfClip(*clip, d, v);
    }
    // 5.
    if (!scrubbing() && previewPlayhead()) {
        // A preview time is passed on with every event, whereas normal playback syncs audio at
        // most once per interval and not during the hold-off.
        syncAudioPreview(v, false, true);
    } else if (isPlaying_ && !holdOff && (!lastAudioSyncAt_ || at - *lastAudioSyncAt_ >= kAudioSyncIntervalMs)) {
        lastAudioSyncAt_ = at;
        syncAudioPreview(v, false);
    }
    // 6.
    if (!holdOff && (!lastVolumeCheckAt_ || at - *lastVolumeCheckAt_ >= kVolumeCheckIntervalMs)) {
        lastVolumeCheckAt_ = at;
        refreshPlayerVolume();
    }
}

// Chooses where playback goes next. If v already lies in another clip, that is v itself.
// Otherwise, once d is near the out point, it is this clip's timeline end if another clip is
// active there, else the start of the next playable clip, else the end of the timeline.
void VideoWorkspaceState::checkEndOfClip(const VideoClip& clip, double d, double v) {
    ProjectState* project = models_.project;
    if (!project || clipAdvanceInFlight_ || !isPlaying_ || previewPlayhead() || scrubbing() || pendingSeekMs_) {
        return;
    }
    const TimelineResolver& resolver = project->resolver();
    const VideoClip::Ptr activeAtV = resolver.activeSampleAt(v).clip;
    std::optional<double> target;
    if (!activeAtV || activeAtV->clipId == clip.clipId) {
        const MediaAsset::Ptr asset = project->assetById(clip.assetId);
        // The margin lets the advance start slightly early: with an out point of 8000 and a margin
        // of 50, any d from 7950 on counts as the end.
        if (d < clip.sourceOutMs - endOfClipMarginMs(asset.get())) {
            return;
        }
        const double end = clip.timelineStartMs + clip.durationMs();
        const VideoClip::Ptr activeAtEnd = resolver.activeSampleAt(end).clip;
        if (!activeAtEnd || activeAtEnd->clipId == clip.clipId) {
            // The next clip that has an item; past the last one the timeline has ended.
            const VideoClipList& clips = resolver.sortedVideoClips();
            const std::optional<int> index = sortedClipIndex(clips, clip.clipId);
            // A clip missing from the sorted list starts the search past its end, so nothing is
            // found and the timeline ends. A gap is skipped: after a clip ending at 5000, a next
            // clip starting at 7000 gives target 7000.
            for (int next = index.value_or(static_cast<int>(clips->size())) + 1; next < static_cast<int>(clips->size());
                 ++next) {
                if (playlist_.itemForClip(next)) {
                    target = (*clips)[static_cast<std::size_t>(next)]->timelineStartMs;
                    break;
                }
            }
            if (!target) {
                reachTimelineEnd();
                return;
            }
        } else {
            target = end;
        }
    } else {
        target = v;
    }
    advanceTo(*target);
}

// clipAdvanceInFlight_ keeps later position events from starting a second advance while this seek
// runs. The playing state is read before the seek, so playback resumes even if seeking pauses the
// player.
QFuture<void> VideoWorkspaceState::advanceTo(double timelineMs) {
    clipAdvanceInFlight_ = true;
    const bool wasPlaying = isPlaying_ || (models_.project && models_.project->playing());
    startAudioHoldOff();
    // Taking the future itself instead of its value makes this step run after a failed seek too,
    // so the flag does not stay set and block later advances.
    return seekTimelineMs(timelineMs).then(this, [this, wasPlaying](QFuture<void> outcome) {
        Q_UNUSED(outcome);
        clipAdvanceInFlight_ = false;
        if (wasPlaying && !disposed_ && player_) {
            player_->play();
        }
    });
}

// Parks the player on the out point of the last playlist item and pauses there, moving to that
// item first if needed. The playhead ends at that clip's timeline end: start 20000 plus duration
// 5000 gives 25000.
QFuture<void> VideoWorkspaceState::reachTimelineEnd() {
    ProjectState* project = models_.project;
    if (!project || playlist_.items.empty()) {
        return workspaceReadyFuture();
    }
    const VideoClipList& clips = project->resolver().sortedVideoClips();
    const int lastItem = static_cast<int>(playlist_.items.size()) - 1;
    // While playing, an edit leaves the playlist as it was until the rebuild after the pause: its
    // last item may name a clip the timeline no longer has.
    const std::optional<int> lastClip = playlist_.clipForItem(lastItem);
    if (!lastClip || *lastClip >= static_cast<int>(clips->size())) {
        return pausePlayback();
    }
    const VideoClip::Ptr last = (*clips)[static_cast<std::size_t>(*lastClip)];
    const double end = last->timelineStartMs + last->durationMs();
    clipAdvanceInFlight_ = true;
    // While this is set, position events show the end instead of the player's place, and neither
    // the end check nor the re-seek guard acts.
    pendingSeekMs_ = end;
    writeProjectPlayhead(end);
    QFuture<void> onLastItem = playlistIndex_ == lastItem ? workspaceReadyFuture() : jumpToPlaylistIndex(lastItem);
    const double out = last->sourceOutMs;
    return onLastItem
        .then(this,
              [this, out] {
                  if (player_ && !disposed_) {
                      player_->seek(out);
                  }
                  return pausePlayback();
              })
        .unwrap()
        .then(this, [this, out, end](QFuture<void> outcome) {
            // Runs after a failed jump or pause as well. The final position is stored before the
            // pending seek is cleared, so no event in between can show an older time.
            Q_UNUSED(outcome);
            if (!disposed_) {
                setPlaybackPosition(out, end);
                rebuild();
            }
            pendingSeekMs_.reset();
            clipAdvanceInFlight_ = false;
        });
}

// One guard waits per clip id. Each new one raises the generation, which turns an earlier delayed
// check into a no-op.
void VideoWorkspaceState::armReseekGuard(const std::string& clipId) {
    if (reseekClipId_ == clipId || pendingSeekMs_ || previewPlayhead() || scrubbing()) {
        return;
    }
    reseekClipId_ = clipId;
    const int generation = ++reseekGeneration_;
    delay(kReseekDelayMs).then(this, [this, generation, clipId] {
        // Clears the id only if it is still this clip's, so an outdated check does not release a
        // guard armed since for another clip.
        const auto finish = [this, &clipId] {
            if (reseekClipId_ == clipId) {
                reseekClipId_.reset();
            }
        };
        // Everything is tested again because the user may have sought, scrubbed or changed clips
        // during the delay.
        if (disposed_ || generation != reseekGeneration_ || loadedClipId_ != clipId || pendingSeekMs_ ||
            previewPlayhead() || scrubbing() || !player_) {
            finish();
            return;
        }
        const VideoClip::Ptr clip = loadedClip();
        const std::optional<double> position = player_->positionMs();
        // The tolerance applies only before the in point; past the out point any excess counts. A
        // player still outside is sent to the clip's start, and the playhead goes with it.
        if (clip && position && (*position < clip->sourceInMs - kReseekToleranceMs || *position > clip->sourceOutMs)) {
            player_->seek(clip->sourceInMs);
            nativeSphericalSeekNeeded_ = true;
            nativeFlatSeekNeeded_ = true;
            setPlaybackPosition(clip->sourceInMs, clip->timelineStartMs);
            writeProjectPlayhead(clip->timelineStartMs);
            rebuild();
        }
        finish();
    });
}

void VideoWorkspaceState::handlePlayerPlaying(bool playing) {
    if (disposed_) {
        return;
    }
    ProjectState* project = models_.project;
    bool estimated = false;
    if (!playing && project) {
        // Has to be taken before isPlaying_ turns false, because the estimate adds elapsed time
        // only while playing. Otherwise the playhead would fall back to the last reported
        // position.
        const double estimate = playbackPositionEstimate();
        const ActiveSample sample = activeSampleAt(estimate);
        setPlaybackPosition(sample.clip ? sample.sourceTimeMs : estimate, estimate, false);
        writeProjectPlayhead(estimate);
        estimated = true;
    }
    if (project) {
        project->setPlaying(playing);
        if (playing) {
            // A preview time outranks the player's position, so one left in place would freeze the
            // shown time during playback.
            project->setPreviewPlayheadMs(std::nullopt);
        }
    }
    isPlaying_ = playing;
    rebuild();
    updateNativeTicker();
    syncNativeSphericalPlayback(playing);
    syncNativeFlatPlayback(playing);
    if (!project) {
        return;
    }
    if (!playing) {
        // Playlist changes and thumbnails still waiting from playback are taken up once it stops.
        if (playlistDirty_) {
            schedulePlaylistRebuild();
        }
        if (!pendingThumbnails_.empty()) {
            armThumbnailTimer();
        }
    }
    syncAudioPreview(project->playheadMs(), !playing, true);
    // The estimate was stored silently above and goes out only now, when the playing flags already
    // say paused.
    if (estimated) {
        publishPlaybackView();
    }
}

void VideoWorkspaceState::handlePlayerPlaylistIndex(int index) {
    // Index changes reported while a jump is under way are ignored, as the jump itself decides
    // which item ends up loaded.
    if (disposed_ || index == playlistIndex_ || jumpsInFlight_ > 0) {
        return;
    }
    if (!playlist_.clipForItem(index)) {
        // The player ran past its last item (or was emptied): while playing, that is the end of
        // the timeline.
        const bool playing = isPlaying_ || (models_.project && models_.project->playing());
        if (index < 0 && playing && !clipAdvanceInFlight_ && !pendingSeekMs_ && !playlist_.items.empty()) {
            reachTimelineEnd();
        }
        return;
    }
    playlistIndex_ = index;
    // Starts before the new clip is applied, so late positions from the previous item meet the
    // stray-position check.
    startAudioHoldOff();
    applyLoadedClip(index);
}

double VideoWorkspaceState::displayPlayheadMs() const {
    return shownTimeMs(playheadMs_);
}

void VideoWorkspaceState::onProjectPlayheadMoved() {
    // While the user scrubs, the shown time is the project's playhead, which each pointer move
    // writes before any seek lands (and a seek overtaken by the next move publishes nothing):
    // what shows that time reads it again now.
    if (!disposed_ && scrubbing() && !previewPlayhead()) {
        emit playbackViewChanged();
    }
}

// Preview time outranks scrub time, which outranks the time passed in. The result is limited to
// the timeline only when its end is known to be above 0.
double VideoWorkspaceState::shownTimeMs(double playingMs) const {
    double ms = playingMs;
    if (previewPlayhead()) {
        ms = *previewPlayhead();
    } else if (scrubbing()) {
        ms = models_.project->playheadMs();
    }
    const double end = timelineEndMsNow();
    return end > 0.0 ? std::clamp(ms, 0.0, end) : ms;
}

double VideoWorkspaceState::playbackPositionEstimate() const {
    double ms = playheadMs_;
    if (isPlaying_ && !scrubbing() && !previewPlayhead() && !pendingSeekMs_ && lastPositionEventAt_) {
        // Adds the time since the last position event, never negative and at most the cap, so a
        // stalled player cannot run the estimate far ahead. Playhead 4000 and an event 80 ms ago
        // give 4080 if the cap allows it.
        ms += std::clamp(static_cast<double>(now() - *lastPositionEventAt_), 0.0, static_cast<double>(kEstimateCapMs));
    }
    const double end = timelineEndMsNow();
    return end > 0.0 ? std::clamp(ms, 0.0, end) : ms;
}

}  // namespace orvelle
