#include "core/file_version.h"

#include <QFile>

#include <sys/stat.h>

#include "core/sha256_hex.h"

namespace orvelle {

std::optional<FileVersion> regularFileVersion(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const int64_t seconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    const int64_t nanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);  // always within [0, 1e9)
    return FileVersion{static_cast<int64_t>(status.st_size), seconds * 1000 + nanoseconds / 1000000};
}

std::optional<FileIdentity> regularFileIdentity(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                        static_cast<int64_t>(status.st_size),
                        static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                            static_cast<int64_t>(status.st_mtim.tv_nsec)};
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
