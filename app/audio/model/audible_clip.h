#pragma once

#include <string>
#include <vector>

#include "project/model/audio_asset.h"
#include "timeline/model/timeline.h"

namespace orvelle {

// Below this gain a clip under the playhead is kept silent and paused.
inline constexpr double kAudibleGain = 0.001;

// One audio clip under the playhead, as one pass of the timeline audio preview sees it.
struct AudibleClip {
    std::string clipId;
    AudioAsset::Ptr asset;
    // AudioClip::gainAt for its track at the position.
    double gain = 0.0;
    // Where in its source the position lies.
    double sourcePositionMs = 0.0;

    bool audible() const { return gain > kAudibleGain; }
};

// The clips under `positionMs`: the timeline's audio tracks in list order and, for each, its clips
// in the timeline's clip order, each taken when it contains the position and the first asset with
// its asset id has a source path. A clip whose source position is not finite is not taken.
std::vector<AudibleClip> clipsUnderPlayhead(const Timeline& timeline, const AudioAssetList& assets, double positionMs);

}  // namespace orvelle
