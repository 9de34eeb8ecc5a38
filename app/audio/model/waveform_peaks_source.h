#pragma once

#include <QFuture>

#include <vector>

#include "project/model/audio_asset.h"

namespace orvelle {

// Where the timeline's audio boxes read their waveforms: the waveform cache implements it; until
// the panel is given one every box draws its placeholder. UI thread only.
class WaveformPeaksSource {
public:
    virtual ~WaveformPeaksSource() = default;

    // The asset's peaks spread evenly over its whole length, each meant to lie in 0..1; an empty
    // list (or a failed future) when there are none.
    virtual QFuture<std::vector<double>> peaksFor(const AudioAsset& asset) = 0;
};

}  // namespace orvelle
