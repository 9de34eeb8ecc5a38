/*
 * Turns peaks into the JSON text of a cache file and back. Reading goes through a size limit and
 * then the parser, and each failure gives an empty result, which makes the cache decode the audio
 * again. The parser does not look at "bucketCount" or require a certain number of peaks.
 */
#include "audio/model/waveform_cache_file.h"

#include <algorithm>
#include <cmath>

#include "audio/model/waveform_peak_accumulator.h"
#include "core/file_bytes.h"
#include "core/json.h"
#include "core/json_text.h"

namespace orvelle {

std::optional<std::vector<double>> parseWaveformCacheFile(std::string_view text) {
    const std::optional<Json> parsed = parseJsonObjectText(text);
    if (!parsed) {
        return std::nullopt;
    }
    const Json& document = *parsed;
    const auto found = document.find("peaks");
    if (found == document.end() || !found->is_array() || found->empty()) {
        return std::nullopt;
    }
    std::vector<double> peaks;
    peaks.reserve(found->size());
    // Bad items are dropped without leaving a gap: [0.5, "x", 2, -1] gives 0.5, 1, 0.
    for (const Json& item : *found) {
        if (!item.is_number()) {
            continue;
        }
        const double value = item.get<double>();
        // Checked before clamping, which would turn an infinity into a valid-looking 0 or 1.
        if (std::isfinite(value)) {
            peaks.push_back(std::min(std::max(value, 0.0), 1.0));
        }
    }
    if (peaks.empty()) {
        return std::nullopt;
    }
    return peaks;
}

std::optional<std::vector<double>> readWaveformCacheFile(const QString& path) {
    const std::optional<std::string> bytes = readSmallFileBytes(path, kWaveformCacheFileMaxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return parseWaveformCacheFile(*bytes);
}

QByteArray waveformCacheFileText(const std::vector<double>& peaks) {
    Json document = Json::object();
    document["peaks"] = peaks;
    document["bucketCount"] = kWaveformBucketCount;
    const std::string text = document.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace orvelle
