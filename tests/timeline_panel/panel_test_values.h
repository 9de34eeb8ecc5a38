/*
 * Supplies a quiet NaN, a positive infinity and an otherwise default audio track with a chosen id,
 * all inline so that several sources can include them.
 */
#pragma once

#include <limits>
#include <memory>
#include <string>

#include "timeline/model/audio_track.h"

// Values the timeline panel's model tests share.

namespace orvelle::testing {

inline constexpr double kPanelNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kPanelInf = std::numeric_limits<double>::infinity();

inline AudioTrack::Ptr panelAudioTrack(const std::string& id) {
    auto track = std::make_shared<AudioTrack>();
    track->id = id;
    return track;
}

}  // namespace orvelle::testing
