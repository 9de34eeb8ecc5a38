#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvelle {

class FileDescriptor;

// The most files one pass deletes from one cache folder; the next pass goes on.
inline constexpr std::size_t kMaxCacheCandidates = 256;
// Files written more recently than this are never deleted (they may still be being written).
inline constexpr int64_t kMinCacheFileAgeUs = 120'000'000;
// A leftover temporary file (the `.tmp` sibling of a writer that was killed) is only deleted once
// it is this old: no writer of ours takes that long, so by then nobody is filling it any more.
inline constexpr int64_t kMinLeftoverFileAgeUs = 3'600'000'000;

// A killed export's temporary sibling in a user's folder is only deleted once it is a day old: a
// long export may still be writing it for hours.
inline constexpr int64_t kMinExportLeftoverAgeUs = 86'400'000'000;

struct CacheFileRecord {
    QString path;
    QString name;            // inside the scanned folder
    int64_t modifiedUs = 0;  // last modification, microseconds since the epoch
    int64_t sizeBytes = 0;
    int64_t minAgeUs = kMinCacheFileAgeUs;  // younger than this, the file is never deleted
};

struct CacheScanResult {
    int64_t totalBytes = 0;                   // every matching file, pinned ones included
    std::vector<CacheFileRecord> candidates;  // unpinned matching files, oldest first, at most 256
    // The folder as it was opened for the scan (none when it does not exist); deletions happen
    // relative to it, so a folder swapped for a link afterwards is never reached through the link.
    std::shared_ptr<const FileDescriptor> folder;
};

// The key under which a cache file is pinned and compared: its absolute, cleaned path. Case and
// separators are kept as they are (file names are case-sensitive here); links are not resolved.
QString normalizeCachePath(const QString& path);

// The file-name pattern of a cache's digest files: 40 to 64 lower-case hexadecimal digits, a dot
// and `extension`.
QString cacheFilePattern(const QString& extension);
// The pattern of the temporary files a writer of those files leaves when it is killed
// ("<digest>.<extension>.tmp").
QString cacheLeftoverPattern(const QString& extension);

// The name of an export's temporary sibling (".orvelle-<name>-<10 letters or digits>.tmp").
QString exportLeftoverPattern();

// Lists the regular files directly in `folderPath` whose names match `patternText` or, when
// given, `leftoverPatternText` (case-sensitive); both count towards the total. The folder is
// opened without following a link (a cache folder that is a link is refused with
// FileSystemError), and links and folders inside it are neither followed nor counted. A missing
// folder counts as empty. Safe on any thread: it reads only its arguments and the file system.
// Throws std::invalid_argument for a pattern that is not a valid regular expression.
CacheScanResult scanCache(const QString& folderPath, const QString& patternText, const QSet<QString>& pinnedKeys,
                          const QString& leftoverPatternText = QString());

// Deletes scanned candidates, oldest first, while the total is above `limitBytes`, by name inside
// the folder the scan opened. A candidate is skipped when it is pinned now, is no longer a
// regular file, was rewritten since the scan or is younger than its minimum age at `nowUs` (two
// minutes, an hour for a leftover); pins are checked again just before deleting. A file that
// cannot be deleted stays and keeps its size in the total. Answers the new total.
int64_t trimScannedCandidates(const CacheScanResult& scan, int64_t limitBytes, int64_t nowUs,
                              const std::function<bool(const QString& key)>& isPinned);

}  // namespace orvelle
