/*
 * Keeps drawable waveform data for the timeline's audio clips, fetched once per asset and cut once
 * per clip. A rebuild drops the old data, copies the clip list and asks the source for peaks.
 * Answers arrive through takePeaks, at once or later on this object's thread, which stores the
 * list, cuts the slices and emits changed(); lookFor then reads the outcome. Setting a source
 * starts no request by itself, so a rebuild has to follow it.
 */
#include "timeline_panel/model/audio_waveform_requests.h"

#include <QPointer>

#include "audio/model/waveform_peaks_source.h"
#include "state/model/project_state.h"
#include "timeline_panel/model/audio_waveform_slice.h"

namespace orvelle {

void AudioWaveformRequests::rebuild(const ProjectState& project) {
    ++generation_;
    assets_.clear();
    slices_.clear();
    clips_.assign(project.timeline()->audioClips->begin(), project.timeline()->audioClips->end());
    if (!source_) return;
    for (const auto& clip : clips_) {
        const AudioAsset::Ptr asset = project.audioAssetById(clip->assetId);
        if (!asset || assets_.contains(asset->id)) continue;
        // The entry must exist before an answer is taken, since takePeaks ignores an asset it
        // can't find. It also makes further clips of the same asset skip the request.
        assets_[asset->id] = {.loading = true, .durationMs = static_cast<double>(asset->durationMs)};
        QFuture<std::vector<double>> request = source_->peaksFor(*asset);
        if (request.isFinished() && !request.isCanceled()) {
            // A cached answer is used at once, so a rebuild never flashes the loading look.
            std::vector<double> peaks;
            // result() rethrows the failure of a request. The list then stays empty, which ends
            // the loading state with the placeholder.
            try {
                peaks = request.result();
            } catch (...) {
            }
            takePeaks(generation_, asset->id, peaks);
            continue;
        }
        QPointer<AudioWaveformRequests> self(this);
        request
            .then(this,
                  [self, generation = generation_, assetId = asset->id](const std::vector<double>& peaks) {
                      if (self) self->takePeaks(generation, assetId, peaks);
                  })
            .onFailed(this, [self, generation = generation_, assetId = asset->id] {
                if (self) self->takePeaks(generation, assetId, {});
            });
    }
}

void AudioWaveformRequests::takePeaks(uint64_t generation, const std::string& assetId,
                                      const std::vector<double>& peaks) {
    // An asset id can recur in a later rebuild, so the id alone would not show that an answer is
    // outdated.
    if (generation != generation_) return;
    const auto found = assets_.find(assetId);
    if (found == assets_.end()) return;
    found->second.loading = false;
    found->second.peaks = usableWaveformPeaks(peaks);
    for (const auto& clip : clips_) {
        if (clip->assetId != assetId) continue;
        if (found->second.peaks) {
            slices_[clip->id] = waveformPeaksForClip(*found->second.peaks, found->second.durationMs, *clip);
        }
    }
    emit changed();
}

AudioWaveformRequests::Look AudioWaveformRequests::lookFor(const AudioClip& clip) const {
    Look look{.seed = audioWaveformSeed(clip.id)};
    const auto asset = assets_.find(clip.assetId);
    if (asset == assets_.end()) return look;
    if (asset->second.loading) {
        look.loading = true;
        return look;
    }
    if (const auto slice = slices_.find(clip.id); slice != slices_.end() && asset->second.peaks) {
        // Points into slices_, so the caller may use it until the next rebuild clears the map.
        look.peaks = &slice->second;
    }
    return look;
}

}  // namespace orvelle
