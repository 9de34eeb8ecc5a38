/*
 * Turns crash records left in a folder into sanitised events, queues them and keeps the folder
 * small. The import lists the names through one folder descriptor, drops records that are too
 * large or too old, and reads, parses, converts and queues the others. A record is deleted after
 * it was queued, and the trim runs last. Every access to an entry goes through that descriptor, so
 * renaming the folder's path midway does not redirect the work. Errors travel as exceptions
 * between the helpers and end as a false result at the import function.
 */
#include "diagnostics/model/native_crash_files.h"

#include <QByteArray>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file_write.h"
#include "core/file_descriptor.h"
#include "core/file_system_error.h"
#include "core/json_text.h"
#include "diagnostics/model/diagnostic_event_sanitizer.h"

namespace orvelle {

namespace {

// Returns a reference either into `object`, which must outlive it, or to one shared null value, so
// callers can copy a missing member like a present one.
const Json& member(const Json& object, const char* key) {
    static const Json null;
    if (!object.is_object()) {
        return null;
    }
    const auto found = object.find(key);
    return found != object.end() ? *found : null;
}

// The import accepts finished records only; the trim also counts temporaries such as
// "native-4711.json.tmp".
bool isRecordName(const std::string& name, bool temporariesToo) {
    static const QRegularExpression record(QStringLiteral("^native-[0-9]+\\.json$"));
    static const QRegularExpression recordOrTemporary(QStringLiteral("^native-[0-9]+\\.json(?:\\.tmp)?$"));
    return (temporariesToo ? recordOrTemporary : record).match(QString::fromStdString(name)).hasMatch();
}

// 5 s and 250000000 ns give 5250; the rest below a millisecond is cut.
int64_t modifiedMs(const struct stat& status) {
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// The entry names of the opened folder, at most `limit` (0: all). Throws FileSystemError.
std::vector<std::string> listNames(const FileDescriptor& folder, std::size_t limit) {
    // fdopendir takes over the descriptor it is given; a duplicate keeps ours for the *at calls.
    const int listing = ::fcntl(folder.handle(), F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
        throw FileSystemError::fromErrno("cannot list the native crash folder", folder.path().toStdString(), errno);
    }
    // The duplicate shares its read position with the folder's own descriptor. Without the rewind
    // below, the trim's listing would begin where the import's listing stopped.
    DIR* directory = ::fdopendir(listing);
    if (!directory) {
        // Saved first because close may overwrite errno. After a failed fdopendir the descriptor
        // is still ours to close.
        const int error = errno;
        ::close(listing);
        throw FileSystemError::fromErrno("cannot list the native crash folder", folder.path().toStdString(), error);
    }
    ::rewinddir(directory);
    std::vector<std::string> names;
    std::size_t counted = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // Every name counts, whether or not it is a record; with a limit of 100 the 101st ends the
        // loop unrecorded.
        if (limit != 0 && ++counted > limit) {
            break;
        }
        names.push_back(name);
    }
    ::closedir(directory);
    return names;
}

// The record's text, read without following a link and never past `maxBytes`; none when it cannot
// be read whole.
std::optional<std::string> readRecord(const FileDescriptor& folder, const std::string& name, std::size_t maxBytes) {
    // O_NONBLOCK keeps the open from hanging if the name now belongs to a pipe.
    const int descriptor = ::openat(folder.handle(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::string text;
    struct stat status {};
    // The type is tested again on the opened descriptor, as the entry may have been replaced since
    // the caller looked at it.
    bool whole = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    char buffer[16384];
    while (whole) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        // Tested before appending, so the text never exceeds the limit even if the file grows
        // while it is read; exactly `maxBytes` is accepted.
        if (text.size() + static_cast<std::size_t>(got) > maxBytes) {
            whole = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return whole ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

void unlinkOrThrow(const FileDescriptor& folder, const std::string& name) {
    // A file that is already gone counts as deleted.
    if (::unlinkat(folder.handle(), name.c_str(), 0) != 0 && errno != ENOENT) {
        throw FileSystemError::fromErrno("cannot delete a native crash record", name, errno);
    }
}

// Sorted newest first, everything from index `keptRecords` on is deleted: of 52 entries with 49
// kept, those at 49, 50 and 51 go. Files with other names, links and folders are neither counted
// nor touched.
void trimRecords(const FileDescriptor& folder, const NativeCrashImportLimits& limits) {
    struct Entry {
        std::string name;
        int64_t modifiedMs = 0;
    };
    std::vector<Entry> entries;
    for (const std::string& name : listNames(folder, 0)) {
        struct stat status {};
        if (isRecordName(name, true) && ::fstatat(folder.handle(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            entries.push_back({name, modifiedMs(status)});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.modifiedMs > b.modifiedMs; });
    for (std::size_t index = limits.keptRecords; index < entries.size(); ++index) {
        ::unlinkat(folder.handle(), entries[index].name.c_str(), 0);  // a failed deletion is ignored
    }
}

}  // namespace

Json nativeCrashToEvent(const Json& record) {
    Json event = Json::object();
    // Members the record lacks are written as null here; the sanitiser at the end decides what
    // stays.
    for (const char* key : {"event_id", "timestamp", "release", "environment"}) {
        event[key] = member(record, key);
    }
    event["tags"] = Json{{"desktop_os", "linux"}, {"native_code", member(record, "code")}};
    event["exception"] = Json{{"values", Json::array({Json{{"stacktrace", Json{{"frames", member(record, "frames")}}}}})}};
    event["debug_meta"] = Json{{"images", member(record, "images")}};
    return sanitizeCrashEvent(event);
}

bool importNativeCrashFiles(const QString& folderPath, const NativeCrashImportSteps& steps,
                            const NativeCrashImportLimits& limits) {
    try {
        createFolders(folderPath);
        // The flags make the open fail when the last part of the path is a link or not a folder.
        const FileDescriptor folder(folderPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        // Read once, so all records are aged against the same moment.
        const int64_t now = steps.nowMs();
        // The names are collected before anything is deleted, so deletions cannot disturb the
        // listing.
        for (const std::string& name : listNames(folder, limits.examinedEntries)) {
            struct stat status {};
            if (::fstatat(folder.handle(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    continue;  // gone since the listing
                }
                return false;
            }
            if (!S_ISREG(status.st_mode) || !isRecordName(name, false)) {
                continue;
            }
            // Such a record is deleted unreported. A modification time in the future gives a
            // negative age and passes.
            if (static_cast<std::size_t>(status.st_size) > limits.largestRecordBytes ||
                now - modifiedMs(status) > limits.oldestRecordMs) {
                unlinkOrThrow(folder, name);
                continue;
            }
            // Asked before the record is read, so once reporting is off the remaining records stay
            // on disk untouched.
            if (!steps.stillEnabled()) {
                return false;
            }
            try {
                const std::optional<std::string> text = readRecord(folder, name, limits.largestRecordBytes);
                // Text that cannot be read whole or is no JSON object gives no record; the file
                // then stays until the age rule or the trim removes it.
                const std::optional<Json> record = text ? parseJsonObjectText(*text) : std::nullopt;
                // Queued first, deleted second: an interruption between the two can repeat a
                // report but not lose it.
                if (record && steps.enqueue(nativeCrashToEvent(*record))) {
                    unlinkOrThrow(folder, name);
                }
            } catch (...) {
                // This record stays for a later start; the others go on.
            }
        }
        if (!steps.stillEnabled()) {
            return false;
        }
        trimRecords(folder, limits);
        // Asked once more because reporting may have been switched off during the trim.
        return steps.stillEnabled();
    } catch (...) {
        return false;
    }
}

}  // namespace orvelle
