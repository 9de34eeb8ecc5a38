// A finished voice-over take onto the timeline. The commit waits for the probe; the project may
// change meanwhile, so the step after the wait reads the state again and gives up when another
// project has been opened.
#include "state/model/project_state.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "audio/model/audio_probe.h"
#include "audio/model/recording_duration_bucket.h"
#include "core/new_id.h"

namespace orvelle {

QFuture<AudioClip::Ptr> ProjectState::commitRecording(const RecordingCommit& commit) {
    const QString file = commit.takePath;
    if (!QFileInfo::exists(file)) {
        return QtFuture::makeReadyFuture(AudioClip::Ptr());
    }
    const std::string projectAtStart = projectId_;
    return audioProbe()->probe(file).then(this, [this, commit, projectAtStart](const AudioProbeResult& probed) {
        // The file's length after the pre-roll is what the clip plays; a take that ended before
        // the project began to play has nothing to place. The file stays on disk either way.
        const double sourceStartMs = std::isfinite(commit.sourceStartMs) ? std::max(0.0, commit.sourceStartMs) : 0.0;
        const double clipDurationMs = static_cast<double>(probed.durationMs) - sourceStartMs;
        if (projectId_ != projectAtStart || probed.durationMs <= 0 || clipDurationMs <= 0) {
            return AudioClip::Ptr();
        }
        recordUndoCheckpoint();
        const QFileInfo info(commit.takePath);
        auto asset = std::make_shared<AudioAsset>();
        asset->id = newId();
        asset->kind = AudioAssetKind::recording;
        asset->sourcePath = commit.takePath.toStdString();
        asset->streamIndex = 0;
        asset->durationMs = probed.durationMs;
        asset->sampleRate = probed.sampleRate;
        asset->channelCount = probed.channelCount;
        asset->teleprompterScript = commit.teleprompterScript;
        asset->teleprompterWordsPerMinute =
            commit.teleprompterScript ? commit.teleprompterWordsPerMinute : std::optional<int64_t>();
        asset->fileSizeBytes = info.size();
        asset->fileMtimeMs = info.lastModified().toMSecsSinceEpoch();
        appendAudioAsset(asset);

        AudioTrack::Ptr track = selectedAudioTrackId_ ? audioTrackById(*selectedAudioTrackId_) : nullptr;
        if (!track) {
            track = ensureAudioTrack();
        }
        const double startMs = std::isfinite(commit.startMs) ? std::max(0.0, commit.startMs) : 0.0;
        const AudioTrackPlacementResult placement = placeAudioClip(track->id, clipDurationMs, startMs);
        const std::vector<AudioClip::Ptr>& before = *timeline_->audioClips;
        auto clip = std::make_shared<AudioClip>();
        clip->id = newId();
        clip->trackId = placement.trackId;
        clip->assetId = asset->id;
        clip->timelineStartMs = startMs;
        clip->sourceStartMs = sourceStartMs;
        clip->durationMs = clipDurationMs;
        clip->name = "Recording " + std::to_string(before.size() + 1);
        std::vector<AudioClip::Ptr> clips = before;
        clips.push_back(clip);
        setAudioTimeline(clips, placement.tracks);
        selectedAudioClipId_ = clip->id;
        selectedAudioTrackId_ = clip->trackId;
        trackUsage("audio_recording_committed",
                   {{"duration_ms_bucket", recordingCommittedDurationBucket(probed.durationMs)}});
        return AudioClip::Ptr(clip);
    });
}

void ProjectState::returnToRecordingStart(double startMs) {
    setPlayheadMs(startMs);
    requestSeek(std::max(0.0, startMs));
}

}  // namespace orvelle
