#pragma once

#include <QString>

#include <optional>

namespace orvelle {

// The folder name of the telemetry cache inside the application-data folder.
inline constexpr const char* kTelemetryCacheFolderName = "telemetry_cache";

// The cache key of one version of a video file: the SHA-256 (64 lower-case hex digits) of the
// UTF-8 text "<path as given>|<size in bytes>|<modification time in whole ms since the epoch,
// rounded toward the past>". A touched or rewritten file gets a new key; the same file reached
// through a differently written path gets another key too. None when the path is not a readable
// regular file's status.
std::optional<QString> telemetryCacheKeyFor(const QString& videoPath);

// Where the extraction tool's output for a video version is kept: "<key>.json" in the
// "telemetry_cache" folder of the application-data folder. Stateless; creates nothing.
class TelemetryCache {
public:
    QString folder() const;
    QString fileFor(const QString& key) const;
};

}  // namespace orvelle
