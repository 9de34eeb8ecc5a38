// Timeline playback: volume, mute, the recording monitoring mute and the audio preview sync.
#include <algorithm>
#include <cmath>

#include "audio/model/timeline_audio_preview.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

// NaN is refused up front because std::clamp would let it through: each of its comparisons with
// NaN is false. Other values are held to 0 to 100, so 130 becomes 100.
void VideoWorkspaceState::setVolume(double value) {
    if (disposed_ || std::isnan(value)) {
        return;
    }
    volume_ = std::clamp(value, 0.0, 100.0);
    // Zero is not remembered, so toggleMute can return to the last audible level.
    if (volume_ > 0.0) {
        lastNonZeroVolume_ = volume_;
    }
    rebuild();
    if (compositionActive_ && compositionPreview_) {
        // The composition preview takes a fraction, so 45 is passed as 0.45. A failure there is
        // swallowed, and the player and audio preview are still updated.
        compositionPreview_->setVolume(std::clamp(volume_ / 100.0, 0.0, 1.0)).onFailed(this, [] {});
    }
    applyVolumes();
    syncAudioPreview(playheadMs_, false);
}

// From 60 the first call sets 0 and the second restores 60 through lastNonZeroVolume_. With
// nothing remembered it falls back to 70.
void VideoWorkspaceState::toggleMute() {
    if (volume_ > 0.1) {
        setVolume(0.0);
    } else {
        setVolume(lastNonZeroVolume_ > 0.0 ? lastNonZeroVolume_ : 70.0);
    }
}

// The level for the video player alone. The monitoring mute wins, then a clip under the playhead
// whose linked audio is off; in a gap without a clip the user's volume applies.
double VideoWorkspaceState::effectivePlayerVolume() const {
    if (recordingMute_) {
        return 0.0;
    }
    if (models_.project) {
        const ActiveSample sample = models_.project->resolver().activeSampleAt(playheadMs_);
        if (sample.clip && !sample.clip->linkedAudioEnabled) {
            return 0.0;
        }
    }
    return volume_;
}

// Ignores recordingMute_ on purpose of the split: the mute reaches the audio preview through
// setAudioPreviewMuted.
void VideoWorkspaceState::applyAudioPreviewMasterVolume() {
    if (audioPreview_ && !disposed_) {
        audioPreview_->setMasterVolume(std::clamp(volume_ / 100.0, 0.0, 1.0));
    }
}

void VideoWorkspaceState::setAudioPreviewMuted(bool muted) {
    if (audioPreview_ && !disposed_) {
        audioPreview_->setMuted(muted);
    }
}

// Sets the player unconditionally, unlike refreshPlayerVolume, and records the level that method
// compares against.
QFuture<void> VideoWorkspaceState::applyVolumes() {
    applyAudioPreviewMasterVolume();
    if (player_ && !disposed_) {
        const double volume = effectivePlayerVolume();
        lastAppliedPlayerVolume_ = volume;
        player_->setVolume(volume);
    }
    return workspaceReadyFuture();
}

// Does nothing while both the last applied and the reported level lie within 0.5 of the wanted
// one. With 60 wanted, a reported 60.3 is left alone, while 50 is corrected.
void VideoWorkspaceState::refreshPlayerVolume() {
    if (!player_ || disposed_) {
        return;
    }
    applyAudioPreviewMasterVolume();
    const double wanted = effectivePlayerVolume();
    const double reported = player_->volume();
    if (lastAppliedPlayerVolume_ && std::abs(*lastAppliedPlayerVolume_ - wanted) <= 0.5 &&
        std::abs(reported - wanted) <= 0.5) {
        return;
    }
    lastAppliedPlayerVolume_ = wanted;
    if (std::abs(reported - wanted) > 0.5) {
        player_->setVolume(wanted);
    }
}

// forcePause overrides isPlaying_; without it the preview follows the player. A position that is
// not finite is dropped before it reaches the preview.
QFuture<void> VideoWorkspaceState::syncAudioPreview(double ms, bool forcePause, bool hardSync) {
    if (!audioPreview_ || disposed_ || !models_.project || !std::isfinite(ms)) {
        return workspaceReadyFuture();
    }
    applyAudioPreviewMasterVolume();
    return audioPreview_->sync(models_.project->timeline(), models_.project->audioAssets(), ms,
                               !forcePause && isPlaying_, hardSync);
}

QFuture<void> VideoWorkspaceState::requestAudioPreviewSync(bool hardSync) {
    if (!models_.project) {
        return workspaceReadyFuture();
    }
    return syncAudioPreview(displayPlayheadMs(), false, hardSync);
}

void VideoWorkspaceState::handleRecordingMonitoringMuteChanged() {
    if (disposed_ || !models_.recorder || models_.recorder->phase() != RecordingPhase::recording) {
        return;
    }
    recordingMute_ = models_.recorder->monitoringMute();
    setAudioPreviewMuted(recordingMute_);
    applyVolumes();
    if (models_.project) {
        syncAudioPreview(displayPlayheadMs(), false, true);
    }
}

// Has no check of the recording phase, unlike the change handler above, so the mute can be lifted
// once recording has stopped.
void VideoWorkspaceState::endRecordingMonitoringMute() {
    if (disposed_) {
        return;
    }
    recordingMute_ = false;
    setAudioPreviewMuted(false);
    applyVolumes();
    if (models_.project) {
        syncAudioPreview(displayPlayheadMs(), false, true);
    }
}

// The mute is settled before the seek and the play, so a muted recording does not start with
// audible sound.
QFuture<void> VideoWorkspaceState::beginRecordingPlayback(double ms) {
    if (disposed_) {
        return workspaceReadyFuture();
    }
    recordingMute_ = models_.recorder && models_.recorder->monitoringMute();
    setAudioPreviewMuted(recordingMute_);
    applyVolumes();
    QFuture<void> started = workspaceReadyFuture();
    // When already playing, or with no media loaded, the seek is skipped and the finished future
    // goes straight to the sync below.
    if (loadedMediaPath_ && !isPlaying_) {
        started = seekTimelineMs(ms).then(this, [this] {
            if (!disposed_ && player_) {
                player_->play();
            }
        });
    }
    return started.then(this, [this] {
        if (disposed_) {
            return;
        }
        if (recordingMute_ && player_) {
            player_->setVolume(0.0);
        }
        // Comes last, so the hard sync uses the playhead as it stands after the seek.
        if (models_.project) {
            syncAudioPreview(displayPlayheadMs(), false, true);
        }
    });
}

}  // namespace orvelle
