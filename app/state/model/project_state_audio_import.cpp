// Audio file import and detaching a video clip's sound in ProjectState. Both wait for probes;
// other edits may run meanwhile, and another project may be opened: each step after a wait reads
// the state again and gives up when the project is no longer the one it started in.
#include "state/model/project_state.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "audio/model/audio_probe.h"
#include "core/clamp.h"
#include "core/media_path_kinds.h"
#include "core/new_id.h"
#include "core/path_names.h"
#include "util/model/ffmpeg_resolver.h"

namespace orvelle {

namespace {

// Builds a clip from the given values under a fresh id. It only makes the object: the clip appears
// on the timeline once the caller adds it to the clip list and stores that list.
AudioClip::Ptr newAudioClip(const std::string& trackId, const std::string& assetId, double timelineStartMs,
                            double sourceStartMs, double durationMs, std::string name) {
    auto clip = std::make_shared<AudioClip>();
    clip->id = newId();
    clip->trackId = trackId;
    clip->assetId = assetId;
    clip->timelineStartMs = timelineStartMs;
    clip->sourceStartMs = sourceStartMs;
    clip->durationMs = durationMs;
    clip->name = std::move(name);
    return clip;
}

}  // namespace

// Made on the first call and kept in audioProbe_, so later probes share one AudioProbe and its
// resolver. The result refers to the member itself, not to a copy.
const std::shared_ptr<const AudioProbe>& ProjectState::audioProbe() {
    if (!audioProbe_) {
        audioProbe_ = std::make_shared<const AudioProbe>(std::make_shared<FfmpegResolver>());
    }
    return audioProbe_;
}

// Copies the list, extends the copy and swaps it in, so whoever still holds the previous shared
// list, such as a project built for saving, does not see it change. It records no undo step and
// sends no notification; both callers take the checkpoint before they call it.
void ProjectState::appendAudioAsset(const AudioAsset::Ptr& asset) {
    std::vector<AudioAsset::Ptr> assets = *audioAssets_;
    assets.push_back(asset);
    audioAssets_ = makeSharedList(std::move(assets));
}

QFuture<AudioClip::Ptr> ProjectState::importAudioFile(const std::string& path, const AudioImportOptions& options) {
    const QString file = QString::fromStdString(path);
    // An unsupported or missing file ends here with a ready future holding null, the same answer a
    // failed probe gives, so callers have one failure value to test.
    if (!isSupportedAudioPath(path) || !isRegularFilePath(file)) {
        return QtFuture::makeReadyFuture(AudioClip::Ptr());
    }
    const std::string projectAtStart = projectId_;
    // Passing this as context runs the continuation in this object's thread, where the state can
    // be changed, and cancels it if the object is destroyed during the probe.
    return audioProbe()->probe(file).then(
        this, [this, path, file, options, projectAtStart](const AudioProbeResult& probed) -> AudioClip::Ptr {
            // A file dropped just before another project opened does not land in that project.
            if (projectId_ != projectAtStart || !probed.hasAudio || probed.durationMs <= 0) {
                return nullptr;
            }
            // Taken after the last check that can give up, so a rejected file adds no undo step,
            // and before the asset is listed, so one undo covers asset and clip.
            recordUndoCheckpoint();
            const QFileInfo info(file);
            auto asset = std::make_shared<AudioAsset>();
            asset->id = newId();
            asset->kind = options.kind;
            asset->sourcePath = path;
            asset->durationMs = probed.durationMs;
            asset->sampleRate = probed.sampleRate;
            asset->channelCount = probed.channelCount;
            asset->streamIndex = 0;
            asset->fileSizeBytes = info.size();
            asset->fileMtimeMs = info.lastModified().toMSecsSinceEpoch();
            asset->aiMediaId = options.aiMediaId;
            asset->aiModel = options.aiModel;
            asset->aiPrompt = options.aiPrompt;
            appendAudioAsset(asset);

            // A track named in the options wins over the selected one. If that id no longer
            // exists, the result is null and the selection is not tried; ensureAudioTrack below
            // supplies the track instead.
            AudioTrack::Ptr track = options.trackId         ? audioTrackById(*options.trackId)
                                    : selectedAudioTrackId_ ? audioTrackById(*selectedAudioTrackId_)
                                                            : nullptr;
            // A forced new track drops the choice made above and also skips ensureAudioTrack, so
            // placeAudioClip gets no preferred track at all.
            if (options.forceNewTrack) {
                track = nullptr;
            } else if (!track) {
                track = ensureAudioTrack();
            }
            // Read after the probe, so without an explicit start the clip lands where the playhead
            // is now, not where it was when the import began. A start of -250 becomes 0.
            const double startMs = std::max(0.0, options.timelineStartMs.value_or(playheadMs_));
            const double durationMs = static_cast<double>(probed.durationMs);
            const AudioTrackPlacementResult placement =
                placeAudioClip(track ? std::optional(track->id) : std::nullopt, durationMs, startMs,
                               {.forceNewTrack = options.forceNewTrack});
            // The clip takes the track id from the placement, which need not be the track asked
            // for. placement.tracks must be stored along with the clip, as is done below, so that
            // its track id can be found.
            const AudioClip::Ptr clip =
                newAudioClip(placement.trackId, asset->id, startMs, 0.0, durationMs, fileStemFromPath(path));
            std::vector<AudioClip::Ptr> clips = *timeline_->audioClips;
            clips.push_back(clip);
            setAudioTimeline(clips, placement.tracks);
            selectedAudioClipId_ = clip->id;
            selectedAudioTrackId_ = clip->trackId;
            trackUsage("audio_file_imported", {{"extension", fileExtensionLabel(file)}});
            return clip;
        });
}

// Answers from the asset's stored flag when there is one and otherwise probes the file and stores
// the result, so a later call for the same asset needs no probe. An unknown asset gives false.
QFuture<bool> ProjectState::probeVideoAssetAudio(const std::string& assetId) {
    const MediaAsset::Ptr asset = assetById(assetId);
    if (!asset) {
        return QtFuture::makeReadyFuture(false);
    }
    if (asset->hasAudioStream) {
        return QtFuture::makeReadyFuture(*asset->hasAudioStream);
    }
    const std::string projectAtStart = projectId_;
    return audioProbe()
        ->probe(QString::fromStdString(asset->filePath))
        .then(this, [this, assetId, projectAtStart](const AudioProbeResult& probed) {
            if (projectId_ != projectAtStart) {
                return false;
            }
            // The asset as it is now: it may have been replaced or removed during the probe.
            if (const MediaAsset::Ptr current = assetById(assetId)) {
                // Copying from the current asset changes this one flag and keeps what other edits
                // did to the asset during the probe.
                replaceMediaAsset(current->copyWith({.hasAudioStream = probed.hasAudio}));
            }
            return probed.hasAudio;
        });
}

// Runs in three stages: find out whether the video has sound, probe it for sample rate and channel
// count, then make the audio clip. The future gives false if any stage gives up, and the timeline
// is changed only in the last one.
QFuture<bool> ProjectState::detachAudioFromVideoClip(const std::string& videoClipId) {
    const VideoClip::Ptr clip = videoClipById(videoClipId);
    const MediaAsset::Ptr asset = clip ? assetById(clip->assetId) : nullptr;
    if (!clip || !clip->linkedAudioEnabled || !asset) {
        return QtFuture::makeReadyFuture(false);
    }
    const std::string projectAtStart = projectId_;
    // The clip is looked up again after each wait: it may have been deleted, unlinked or changed.
    const auto detachable = [this, videoClipId, projectAtStart]() -> std::pair<VideoClip::Ptr, MediaAsset::Ptr> {
        const VideoClip::Ptr current = projectId_ == projectAtStart ? videoClipById(videoClipId) : nullptr;
        const MediaAsset::Ptr media = current && current->linkedAudioEnabled ? assetById(current->assetId) : nullptr;
        // Returns both pointers or neither, so the callers below need to test only the first.
        if (!media) {
            return {nullptr, nullptr};
        }
        return {current, media};
    };
    return probeVideoAssetAudio(asset->assetId)
        .then(this,
              [this, detachable](bool hasAudio) {
                  const auto [current, media] = detachable();
                  if (!hasAudio || !current) {
                      // An empty optional carries the refusal through to the last stage, which
                      // turns it into false.
                      return QtFuture::makeReadyFuture(std::optional<AudioProbeResult>());
                  }
                  // This inner step has no context object because it only wraps the result and
                  // touches no project state. The stage therefore returns a future within a
                  // future, which unwrap() flattens for the last one.
                  return audioProbe()
                      ->probe(QString::fromStdString(media->filePath))
                      .then([](const AudioProbeResult& probed) { return std::optional(probed); });
              })
        .unwrap()
        .then(this, [this, detachable, videoClipId](const std::optional<AudioProbeResult>& probed) {
            const auto [current, media] = detachable();
            if (!probed || !current) {
                return false;
            }
            // Taken once the waiting is over, so an abandoned detach leaves no undo entry.
            recordUndoCheckpoint();
            auto asset = std::make_shared<AudioAsset>();
            asset->id = newId();
            asset->kind = AudioAssetKind::videoStream;
            asset->sourcePath = media->filePath;
            // The asset describes the whole video, not the trimmed clip; the clip's own start and
            // length are set further down.
            asset->durationMs = saturatingInt64(std::round(media->durationMs));
            asset->sampleRate = probed->sampleRate;
            asset->channelCount = probed->channelCount;
            asset->sourceVideoAssetId = media->assetId;
            asset->streamIndex = 0;
            asset->fileSizeBytes = media->fileSizeBytes;
            asset->fileMtimeMs = media->fileMtimeMs;
            appendAudioAsset(asset);

            AudioTrack::Ptr track = selectedAudioTrackId_ ? audioTrackById(*selectedAudioTrackId_) : nullptr;
            if (!track) {
                track = ensureAudioTrack();
            }
            // Asks for the video clip's own start and length, so the sound stays under the picture
            // it came from.
            const AudioTrackPlacementResult placement =
                placeAudioClip(track->id, current->durationMs(), current->timelineStartMs);
            auto clip = std::make_shared<AudioClip>();
            clip->id = newId();
            clip->trackId = placement.trackId;
            clip->assetId = asset->id;
            clip->timelineStartMs = current->timelineStartMs;
            // Starting at the video's in point keeps sound and picture in step: a clip placed at
            // 10000 with in point 2000 plays the sound from 2000 at timeline position 10000.
            clip->sourceStartMs = current->sourceInMs;
            clip->durationMs = current->durationMs();
            clip->name = fileStemFromPath(media->filePath) + "_audio";
            // Records which video clip the sound came from, even though that clip's own linked
            // audio is switched off below.
            clip->linkedVideoClipId = current->clipId;

            std::vector<AudioClip::Ptr> clips = *timeline_->audioClips;
            clips.push_back(clip);
            // One edit: the audio clip and its unlinked video clip together.
            applyAudioPart(timeline_->copyWith({.videoClips = videoClipsWithReplacement(
                                                    videoClipId, current->copyWith({.linkedAudioEnabled = false}))}),
                           clips, placement.tracks);
            selectedAudioClipId_ = clip->id;
            selectedAudioTrackId_ = clip->trackId;
            trackUsage("audio_unlinked_from_video", {{"video_clip_id", videoClipId}});
            return true;
        });
}

}  // namespace orvelle
