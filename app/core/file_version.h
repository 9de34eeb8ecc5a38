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

// The very file at a path, not only its version: device and inode, size and modification time to
// the nanosecond. A file renamed into place keeps the identity it had under its temporary name;
// another file put there, or this one written again, has another.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t sizeBytes = 0;
    int64_t modifiedEpochNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (not followed through a link); none when there is no
// such file or its status cannot be read.
std::optional<FileIdentity> regularFileIdentity(const QString& path);

// The text "<path as given>|<size>|<ms>" that tells versions of a file apart.
QString fileVersionKeyText(const QString& path, const FileVersion& version);

// The SHA-256 (64 lower-case hex digits) of the UTF-8 text "<path as given>|<size>|<ms>": the key
// that tells versions of a file apart. The same file reached through a differently written path
// gets another key.
QString fileVersionDigest(const QString& path, const FileVersion& version);

}  // namespace orvelle
