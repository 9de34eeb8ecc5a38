#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace orvelle {

// A cache file larger than this is treated as missing: a real one is about 5 KiB.
inline constexpr std::size_t kWaveformCacheFileMaxBytes = 64 * 1024;

// The peaks a cache file's text holds: the number items of its object's non-empty "peaks" array,
// in order, each clamped to 0..1; items that are not finite numbers are skipped. None when the
// text is not such an object or no item is usable: the file then counts as missing.
std::optional<std::vector<double>> parseWaveformCacheFile(std::string_view text);

// The cache file at `path` read and parsed; none when it is missing, unreadable, not a regular
// file, over kWaveformCacheFileMaxBytes or not usable. Never throws.
std::optional<std::vector<double>> readWaveformCacheFile(const QString& path);

// The file's text: {"peaks": [...], "bucketCount": 240}.
QByteArray waveformCacheFileText(const std::vector<double>& peaks);

}  // namespace orvelle
