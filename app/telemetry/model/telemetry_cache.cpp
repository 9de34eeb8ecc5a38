#include "telemetry/model/telemetry_cache.h"

#include <QFile>

#include <cstdint>

#include <sys/stat.h>

#include "core/app_data_folders.h"
#include "core/path_join.h"
#include "core/sha256_hex.h"

namespace orvelle {

namespace {

// Whole milliseconds since the epoch, rounded toward the past (also before 1970).
int64_t floorMilliseconds(const timespec& time) {
    const int64_t seconds = static_cast<int64_t>(time.tv_sec);
    const int64_t nanoseconds = static_cast<int64_t>(time.tv_nsec);
    return seconds * 1000 + nanoseconds / 1000000;  // tv_nsec is always within [0, 1e9)
}

}  // namespace

std::optional<QString> telemetryCacheKeyFor(const QString& videoPath) {
    if (videoPath.isEmpty()) {
        return std::nullopt;
    }
    struct stat status {};
    if (::stat(QFile::encodeName(videoPath).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // Concatenated, not formatted: a path may itself hold "%2".
    const QString text = videoPath + QLatin1Char('|') + QString::number(static_cast<qint64>(status.st_size)) +
                         QLatin1Char('|') + QString::number(static_cast<qint64>(floorMilliseconds(status.st_mtim)));
    return sha256Hex(text.toUtf8());
}

QString TelemetryCache::folder() const {
    return appDataSubdirectory(QString::fromLatin1(kTelemetryCacheFolderName));
}

QString TelemetryCache::fileFor(const QString& key) const {
    return joinPath(folder(), key + QStringLiteral(".json"));
}

}  // namespace orvelle
