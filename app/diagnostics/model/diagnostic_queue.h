#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/json.h"

namespace orvelle {

// Unix time in milliseconds; an empty function stands for the system clock.
using DiagnosticClock = std::function<int64_t()>;

// The queue folder of crash reports waiting to be sent: "diagnostic-queue" in the
// application-data folder.
QString diagnosticQueueDirectory();

// The on-disk queue of crash reports that survives crashes, hangs and restarts. Each report is one
// file named after its event id (32 lowercase hexadecimal digits + ".json"), written through a
// ".json.tmp" sibling that is flushed, renamed into place and followed by a flush of the folder.
//
// Writers (the UI thread, the hang watcher's own thread, a second instance of the program) take
// "write.lock" around counting and writing; an upload pass holds "upload.lock" for its whole length.
// Both are flock(2) locks taken without waiting, so they exclude every other descriptor, in this
// process too, and die with the process that held them.
//
// The folder is shared with other processes and anyone who can write to it: listing does not
// follow links, reports are opened with O_NOFOLLOW, sized from the open descriptor and never read
// past the largest report. Thread-safe: the object only holds the folder's path and the clock.
class DiagnosticQueue {
public:
    static constexpr std::size_t capacity = 50;
    static constexpr std::size_t largestReportBytes = 262144;
    static constexpr int64_t largestAgeMs = 14LL * 24 * 3600 * 1000;  // exactly 14 days is young enough

    explicit DiagnosticQueue(QString directory = diagnosticQueueDirectory(), DiagnosticClock now = {});

    const QString& directory() const { return directory_; }
    // The folder's path, "/" and `name`.
    QString filePath(const QString& name) const;
    int64_t nowMs() const;

    // The pending report files (their paths), in the order the folder lists them: plain files
    // whose names are a lowercase event id + ".json". Empty when the folder does not exist.
    QStringList pendingFiles() const;

    // Stores `event` as one report. False when its "event_id" is not 32 lowercase hexadecimal
    // digits, when its JSON text is longer than the largest report, or when the queue is full (the
    // old reports are kept). A report whose "timestamp" lies in the past carries it as its
    // modification time, from which its age is measured. Throws FileSystemError when the folder
    // cannot be written or "write.lock" is held elsewhere.
    bool write(const Json& event) const;

    // The report in `file` as a JSON object; none when it is larger than the largest report, older
    // than 14 days, not a JSON object, a link or anything but a plain file, or unreadable. Never
    // throws.
    std::optional<Json> readEvent(const QString& file) const;

    // Deletes the queue folder with everything in it, when it exists. Throws FileSystemError.
    void purge() const;

private:
    QString directory_;
    DiagnosticClock now_;
};

// An exclusive flock(2) lock on one of the queue's lock files, taken without waiting and held
// until destruction. The file is created when missing (never through a link).
class DiagnosticQueueLock {
public:
    // Throws FileSystemError (EWOULDBLOCK when another descriptor holds the lock).
    explicit DiagnosticQueueLock(const QString& path);
    ~DiagnosticQueueLock();
    DiagnosticQueueLock(const DiagnosticQueueLock&) = delete;
    DiagnosticQueueLock& operator=(const DiagnosticQueueLock&) = delete;

private:
    int descriptor_ = -1;
};

}  // namespace orvelle
