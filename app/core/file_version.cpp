#include "core/file_version.h"

#include <QFile>

#include <sys/stat.h>

#include "core/sha256_hex.h"

namespace orvelle {

namespace {

// The status of the regular file at `path`, through a final link or not; none for another kind of
// file, no file, or a status that cannot be read.
std::optional<struct stat> regularFileStatus(const QString& path, bool followLink) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    struct stat status {};
    const QByteArray encoded = QFile::encodeName(path);
    const int result = followLink ? ::stat(encoded.constData(), &status) : ::lstat(encoded.constData(), &status);
    if (result != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return status;
}

}  // namespace

std::optional<FileVersion> regularFileVersion(const QString& path) {
    const std::optional<struct stat> status = regularFileStatus(path, true);
    if (!status) {
        return std::nullopt;
    }
    const int64_t seconds = static_cast<int64_t>(status->st_mtim.tv_sec);
    const int64_t nanoseconds = static_cast<int64_t>(status->st_mtim.tv_nsec);  // always within [0, 1e9)
    return FileVersion{static_cast<int64_t>(status->st_size), seconds * 1000 + nanoseconds / 1000000};
}

std::optional<FileIdentity> regularFileIdentity(const QString& path) {
    const std::optional<struct stat> status = regularFileStatus(path, false);
    if (!status) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<uint64_t>(status->st_dev), static_cast<uint64_t>(status->st_ino),
                        static_cast<int64_t>(status->st_size),
                        static_cast<int64_t>(status->st_mtim.tv_sec) * 1000000000 +
                            static_cast<int64_t>(status->st_mtim.tv_nsec)};
}

QString fileVersionKeyText(const QString& path, const FileVersion& version) {
    // Concatenated, not formatted: a path may itself hold "%2".
    return path + QLatin1Char('|') + QString::number(static_cast<qint64>(version.sizeBytes)) + QLatin1Char('|') +
           QString::number(static_cast<qint64>(version.modifiedEpochMs));
}

QString fileVersionDigest(const QString& path, const FileVersion& version) {
    return sha256Hex(fileVersionKeyText(path, version).toUtf8());
}

}  // namespace orvelle
