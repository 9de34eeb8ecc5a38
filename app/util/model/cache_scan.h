#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvelle {

// The most files one pass deletes from one cache folder; the next pass goes on.
inline constexpr std::size_t kMaxCacheCandidates = 256;
// Files written more recently than this are never deleted (they may still be being written).
inline constexpr int64_t kMinCacheFileAgeUs = 120'000'000;

struct CacheFileRecord {
    QString path;
    int64_t modifiedUs = 0;  // last modification, microseconds since the epoch
    int64_t sizeBytes = 0;
};

struct CacheScanResult {
    int64_t totalBytes = 0;                   // every matching file, pinned ones included
    std::vector<CacheFileRecord> candidates;  // unpinned matching files, oldest first, at most 256
};

// The key under which a cache file is pinned and compared: its absolute, cleaned path. Case and
// separators are kept as they are (file names are case-sensitive here); links are not resolved.
QString normalizeCachePath(const QString& path);

// The file-name pattern of a cache's digest files: 40 to 64 lower-case hexadecimal digits, a dot
// and `extension`.
QString cacheFilePattern(const QString& extension);

// Lists the regular files directly in `folderPath` whose names match `patternText` (case-
// sensitive); links and folders are neither followed nor counted. A missing folder counts as
// empty. Safe on any thread: it reads only its arguments and the file system. Throws
// std::invalid_argument for a pattern that is not a valid regular expression.
CacheScanResult scanCache(const QString& folderPath, const QString& patternText, const QSet<QString>& pinnedKeys);

// Deletes scanned candidates, oldest first, while the total is above `limitBytes`. A candidate is
// skipped when it is pinned now, is no longer a regular file, was rewritten since the scan or was
// modified less than two minutes before `nowUs`; pins are checked again just before deleting.
// A file that cannot be deleted stays and keeps its size in the total. Answers the new total.
int64_t trimScannedCandidates(const CacheScanResult& scan, int64_t limitBytes, int64_t nowUs,
                              const std::function<bool(const QString& key)>& isPinned);

}  // namespace orvelle
