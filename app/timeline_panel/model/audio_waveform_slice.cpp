/*
 * Turns a source's raw peak list into what one clip draws: the list is checked and cleaned once
 * per asset, then the range a clip plays is copied out of it. The functions keep no state, and the
 * slicing expects the cleaned list.
 */
#include "timeline_panel/model/audio_waveform_slice.h"

#include <algorithm>
#include <cmath>

#include "core/stable_hash.h"

namespace orvelle {

std::optional<std::vector<double>> usableWaveformPeaks(const std::vector<double>& peaks) {
    if (peaks.empty() || peaks.size() > kMaxWaveformPeaks) return std::nullopt;
    std::vector<double> usable;
    usable.reserve(peaks.size());
    // The finite test comes before the clamp because std::clamp hands a NaN back unchanged.
    // Infinity becomes 0 too, not 1.
    for (const double peak : peaks) usable.push_back(std::isfinite(peak) ? std::clamp(peak, 0.0, 1.0) : 0.0);
    return usable;
}

std::vector<double> waveformPeaksForClip(const std::vector<double>& peaks, double assetDurationMs,
                                         const AudioClip& clip) {
    const auto n = static_cast<double>(peaks.size());
    if (peaks.empty() || !(assetDurationMs >= 1.0) || !(clip.durationMs > 0.0) || !std::isfinite(clip.sourceStartMs)) {
        return {};
    }
    // With 1000 peaks over 10000 ms, a clip from 2505 ms lasting 1000 ms gives floor(250.5) = 250
    // and ceil(350.5) = 351, so 101 peaks. A clip starting past the asset's end gets the last
    // peak.
    const double firstAt = std::floor(clip.sourceStartMs / assetDurationMs * n);
    const double first = std::clamp(firstAt, 0.0, n - 1.0);
    const double endAt = std::ceil((clip.sourceStartMs + clip.durationMs) / assetDurationMs * n);
    const double end = std::clamp(endAt, first + 1.0, n);
    return {peaks.begin() + static_cast<std::ptrdiff_t>(first), peaks.begin() + static_cast<std::ptrdiff_t>(end)};
}

int64_t audioWaveformSeed(const std::string& clipId) {
    return static_cast<int64_t>(fnv1a32(clipId));
}

}  // namespace orvelle
