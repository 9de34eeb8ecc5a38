#include "util/model/cache_scan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace orvelle {

namespace {

// The status of `path` itself (a link is not followed); none when it cannot be read.
std::optional<struct stat> linkStatus(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

int64_t modifiedUsOf(const struct stat& status) {
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000;
}

}  // namespace

QString normalizeCachePath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString cacheFilePattern(const QString& extension) {
    return QStringLiteral("^[a-f0-9]{40,64}\\.") + extension + QStringLiteral("$");
}

CacheScanResult scanCache(const QString& folderPath, const QString& patternText, const QSet<QString>& pinnedKeys) {
    const QRegularExpression pattern(patternText);
    if (!pattern.isValid()) {
        throw std::invalid_argument("invalid cache file pattern: " + patternText.toStdString());
    }
    CacheScanResult result;
    std::error_code error;
    std::filesystem::directory_iterator entries(QFile::encodeName(folderPath).toStdString(), error);
    if (error) {
        if (!QFileInfo::exists(folderPath)) {
            return result;
        }
        throw std::filesystem::filesystem_error("cannot list cache folder", error);
    }
    for (const std::filesystem::directory_entry& entry : entries) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()));
        if (!pattern.match(name).hasMatch()) {
            continue;
        }
        const QString path = QFile::decodeName(QByteArray::fromStdString(entry.path().string()));
        const std::optional<struct stat> status = linkStatus(path);
        if (!status || !S_ISREG(status->st_mode)) {
            continue;
        }
        result.totalBytes += status->st_size;
        if (!pinnedKeys.contains(normalizeCachePath(path))) {
            result.candidates.push_back({path, modifiedUsOf(*status), static_cast<int64_t>(status->st_size)});
        }
    }
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const CacheFileRecord& a, const CacheFileRecord& b) { return a.modifiedUs < b.modifiedUs; });
    if (result.candidates.size() > kMaxCacheCandidates) {
        result.candidates.resize(kMaxCacheCandidates);
    }
    return result;
}

int64_t trimScannedCandidates(const CacheScanResult& scan, int64_t limitBytes, int64_t nowUs,
                              const std::function<bool(const QString& key)>& isPinned) {
    int64_t total = scan.totalBytes;
    for (const CacheFileRecord& candidate : scan.candidates) {
        if (total <= limitBytes) {
            break;
        }
        const QString key = normalizeCachePath(candidate.path);
        if (isPinned(key)) {
            continue;
        }
        const std::optional<struct stat> status = linkStatus(candidate.path);
        if (!status || !S_ISREG(status->st_mode) || modifiedUsOf(*status) != candidate.modifiedUs) {
            continue;
        }
        if (nowUs - modifiedUsOf(*status) < kMinCacheFileAgeUs) {
            continue;
        }
        if (isPinned(key)) {
            continue;
        }
        // unlink removes a name, never what a link points to.
        if (::unlink(QFile::encodeName(candidate.path).constData()) == 0) {
            total -= status->st_size;
        }
    }
    return total;
}

}  // namespace orvelle
