#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace orvelle {

// One version of a file as its status tells it: a touched or rewritten file is another version.
struct FileVersion {
    int64_t sizeBytes = 0;
    // Modification time in whole milliseconds since 1970-01-01 UTC, rounded toward the past
    // (also before 1970).
    int64_t modifiedEpochMs = 0;

    bool operator==(const FileVersion&) const = default;
};

// The version of the regular file at `path`; none when there is no such file or its status
// cannot be read.
std::optional<FileVersion> regularFileVersion(const QString& path);

// The text "<path as given>|<size>|<ms>" that tells versions of a file apart.
QString fileVersionKeyText(const QString& path, const FileVersion& version);

// The SHA-256 (64 lower-case hex digits) of the UTF-8 text "<path as given>|<size>|<ms>": the key
// that tells versions of a file apart. The same file reached through a differently written path
// gets another key.
QString fileVersionDigest(const QString& path, const FileVersion& version);

}  // namespace orvelle
