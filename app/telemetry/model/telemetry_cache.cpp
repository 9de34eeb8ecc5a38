/*
 * Gives each version of a video its own cache file name: the path and the file's current version
 * are digested into a key, and the key becomes a .json name in the cache folder.
 */
#include "telemetry/model/telemetry_cache.h"

#include "core/app_data_folders.h"
#include "core/file_version.h"
#include "core/path_join.h"

namespace orvelle {

std::optional<QString> telemetryCacheKeyFor(const QString& videoPath) {
    const std::optional<FileVersion> version = regularFileVersion(videoPath);
    if (!version) {
        return std::nullopt;
    }
    return fileVersionDigest(videoPath, *version);
}

QString TelemetryCache::folder() const {
    return appDataSubdirectory(QString::fromLatin1(kTelemetryCacheFolderName));
}

QString TelemetryCache::fileFor(const QString& key) const {
    return joinPath(folder(), key + QStringLiteral(".json"));
}

}  // namespace orvelle
