/*
 * Lists one cache folder and deletes its oldest files until it fits a size limit. The work has two
 * halves: scanCache opens the folder and records what it finds, then trimScannedCandidates deletes
 * from that record. The result carries the open descriptor from one half to the other, so both
 * look up names in the same folder. Files may change between the halves, which is why the second
 * trusts no recorded status and reads each one again.
 */
#include "util/model/cache_scan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_descriptor.h"
#include "core/file_system_error.h"

namespace orvelle {

namespace {

// The status of the entry `name` of `folder` itself (a link is not followed); none when it
// cannot be read.
std::optional<struct stat> entryStatus(const FileDescriptor& folder, const QByteArray& name) {
    struct stat status {};
    // The name is looked up relative to the open descriptor, so the folder's path is not resolved
    // again. For a link this gives the status of the link, which the callers' S_ISREG tests then
    // reject.
    if (::fstatat(folder.handle(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return status;
}

int64_t modifiedUsOf(const struct stat& status) {
    // Nanoseconds are cut to whole microseconds: 5 s and 1,999 ns gives 5,000,001. Scan and trim
    // both use this function, so an untouched file compares equal.
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000;
}

QRegularExpression checkedPattern(const QString& text) {
    const QRegularExpression pattern(text);
    // An invalid expression matches nothing, so without this test a bad pattern would look like an
    // empty cache.
    if (!pattern.isValid()) {
        throw std::invalid_argument("invalid cache file pattern: " + text.toStdString());
    }
    return pattern;
}

// Opens the cache folder itself: a link in its place is refused (ELOOP), so the listing and the
// deletions can never reach the folder a link points to.
std::shared_ptr<const FileDescriptor> openCacheFolder(const QString& folderPath) {
    try {
        return std::make_shared<const FileDescriptor>(folderPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    } catch (const FileSystemError& error) {
        // Only a missing folder becomes null, which scanCache answers with an empty result. Every
        // other error goes on to the caller.
        if (error.osError() == ENOENT) {
            return nullptr;
        }
        throw;
    }
}

// The names of the entries of an open folder, "." and ".." left out.
std::vector<QByteArray> entryNames(const FileDescriptor& folder) {
    // fdopendir takes over the descriptor it is given; a duplicate keeps ours for the deletions.
    const int listing = ::fcntl(folder.handle(), F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
        throw FileSystemError::fromErrno("Could not list cache folder", folder.path().toStdString(), errno);
    }
    DIR* directory = ::fdopendir(listing);
    if (!directory) {
        // Saved first because close may change errno. When fdopendir fails it has not taken the
        // duplicate over, so it must be closed here.
        const int error = errno;
        ::close(listing);
        throw FileSystemError::fromErrno("Could not list cache folder", folder.path().toStdString(), error);
    }
    // The duplicate shares the read position with ours; start from the first entry.
    ::rewinddir(directory);
    std::vector<QByteArray> names;
    for (;;) {
        // readdir answers null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) {
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    // Read before closedir, which may change errno and also closes the duplicate. A listing that
    // broke off throws instead of passing as complete.
    const int error = errno;
    ::closedir(directory);
    if (error != 0) {
        throw FileSystemError::fromErrno("Could not list cache folder", folder.path().toStdString(), error);
    }
    return names;
}

}  // namespace

QString normalizeCachePath(const QString& path) {
    // A relative path is completed from the current directory. For example, "/c/./a/../b.json"
    // becomes "/c/b.json".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString cacheFilePattern(const QString& extension) {
    // The extension goes into the expression unescaped, so it has to be plain text such as "json".
    return QStringLiteral("^[a-f0-9]{40,64}\\.") + extension + QStringLiteral("$");
}

QString cacheLeftoverPattern(const QString& extension) {
    return QStringLiteral("^[a-f0-9]{40,64}\\.") + extension + QStringLiteral("\\.tmp$");
}

QString exportLeftoverPattern() {
    // The name part may itself hold hyphens and dots: in ".orvelle-my-clip.mp4-0a1b2c3d4e.tmp" it
    // is "my-clip.mp4".
    return QStringLiteral("^\\.orvelle-.+-[0-9a-z]{10}\\.tmp$");
}

CacheScanResult scanCache(const QString& folderPath, const QString& patternText, const QSet<QString>& pinnedKeys,
                          const QString& leftoverPatternText) {
    // Both patterns are checked before the folder is opened, so a bad one throws even when the
    // folder is missing.
    const QRegularExpression pattern = checkedPattern(patternText);
    const std::optional<QRegularExpression> leftoverPattern =
        leftoverPatternText.isEmpty() ? std::nullopt : std::optional(checkedPattern(leftoverPatternText));
    CacheScanResult result;
    result.folder = openCacheFolder(folderPath);
    if (!result.folder) {
        return result;
    }
    for (const QByteArray& encodedName : entryNames(*result.folder)) {
        const QString name = QFile::decodeName(encodedName);
        // The main pattern is tried first, so a name that matches both patterns keeps the shorter
        // minimum age.
        int64_t minAgeUs = kMinCacheFileAgeUs;
        if (!pattern.match(name).hasMatch()) {
            if (!leftoverPattern || !leftoverPattern->match(name).hasMatch()) {
                continue;
            }
            minAgeUs = kMinLeftoverFileAgeUs;
        }
        const std::optional<struct stat> status = entryStatus(*result.folder, encodedName);
        if (!status || !S_ISREG(status->st_mode)) {
            continue;
        }
        // Counted before the pin test, so pinned files use up budget and unpinned ones make room
        // for them. With a limit of 100, a pinned 80 and an unpinned 40 total 120, and the 40
        // becomes the candidate.
        result.totalBytes += status->st_size;
        const QString path = QDir(folderPath).filePath(name);
        if (!pinnedKeys.contains(normalizeCachePath(path))) {
            result.candidates.push_back(
                {path, name, modifiedUsOf(*status), static_cast<int64_t>(status->st_size), minAgeUs});
        }
    }
    // Sorting has to come before the cut below, or the files kept would not be the oldest. Files
    // with equal times stay in listing order. The cut leaves totalBytes as it is.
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
    if (!scan.folder) {
        return total;
    }
    for (const CacheFileRecord& candidate : scan.candidates) {
        // Tested before each deletion, so trimming stops at the first total within the limit. From
        // 300 with a limit of 200, candidates of 60, 50 and 40 give 240, then 190, and the third
        // stays.
        if (total <= limitBytes) {
            break;
        }
        const QString key = normalizeCachePath(candidate.path);
        if (isPinned(key)) {
            continue;
        }
        const QByteArray name = QFile::encodeName(candidate.name);
        const std::optional<struct stat> status = entryStatus(*scan.folder, name);
        if (!status || !S_ISREG(status->st_mode) || modifiedUsOf(*status) != candidate.modifiedUs) {
            continue;
        }
        // A file dated after `nowUs` has a negative age and therefore stays.
        if (nowUs - modifiedUsOf(*status) < candidate.minAgeUs) {
            continue;
        }
        if (isPinned(key)) {
            continue;
        }
        // unlinkat removes a name inside the opened folder, never what a link points to.
        if (::unlinkat(scan.folder->handle(), name.constData(), 0) == 0) {
            // The size just read is subtracted, not the one recorded by the scan.
            total -= status->st_size;
        }
    }
    return total;
}

}  // namespace orvelle
