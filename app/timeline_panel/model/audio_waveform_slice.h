#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "timeline/model/audio_clip.h"

namespace orvelle {

// Longer peak lists than this are refused: the box draws its placeholder.
inline constexpr std::size_t kMaxWaveformPeaks = 100000;

// The peaks a source delivered, made safe to draw: values clamped to 0..1, values that are no
// number read 0. None (the placeholder) for an empty list or one longer than kMaxWaveformPeaks.
std::optional<std::vector<double>> usableWaveformPeaks(const std::vector<double>& peaks);

// The clip's share of peaks spread evenly over an asset of `assetDurationMs`: from
// floor(sourceStart / D * n) to ceil(sourceEnd / D * n), at least one peak. Empty without peaks,
// for an asset under 1 ms or a clip of no length.
std::vector<double> waveformPeaksForClip(const std::vector<double>& peaks, double assetDurationMs,
                                         const AudioClip& clip);

// The seed of a clip's placeholder bars: a stable hash of its id (the same on every run).
int64_t audioWaveformSeed(const std::string& clipId);

}  // namespace orvelle
