/*
 * Keeps reports as files in one folder and uses file names, modification times and flock locks as
 * its only shared state. A write checks the event, takes the write lock, counts the pending files,
 * fills a temporary file and renames it into place. Readers take no lock here: the listing ignores
 * temporary names, so a half-written report is not offered to them. The modification time set by
 * write is what readEvent later measures the age from, which ties the two methods together.
 */
#include "diagnostics/model/diagnostic_queue.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/file_descriptor.h"
#include "core/file_system_error.h"
#include "core/iso_date_time.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "core/json_write.h"
#include "diagnostics/model/diagnostic_text_rules.h"

namespace orvelle {

namespace {

const QString writeLockName = QStringLiteral("write.lock");

bool isEventId(std::string_view text) {
    return diagnostic_text::isRun(text, 32, 32, diagnostic_text::isLowerHexDigit);
}

// ^[a-f0-9]{32}\.json$
bool isReportName(std::string_view name) {
    return name.size() == 37 && name.ends_with(".json") && isEventId(name.substr(0, 32));
}

int64_t reportModificationMs(const struct stat& status) {
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// Closes the folder on every way out of pendingFiles, an exception included. The descriptor from
// dirfd belongs to this handle and must not be closed separately.
struct OpenedFolder {
    DIR* handle = nullptr;
    ~OpenedFolder() {
        if (handle) {
            ::closedir(handle);
        }
    }
};

// Sets the open file's modification time (and access time) to `epochMs`.
void setModificationTime(const FileDescriptor& file, int64_t epochMs) {
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(epochMs / 1000);
    times[0].tv_nsec = static_cast<long>((epochMs % 1000) * 1000000);
    // futimens wants nanoseconds from 0 to 999999999, but division cuts toward zero for times
    // before 1970. For -1500 ms it gives -1 s and -500000000 ns, which becomes -2 s and 500000000
    // ns, the same instant.
    if (times[0].tv_nsec < 0) {
        times[0].tv_sec -= 1;
        times[0].tv_nsec += 1000000000;
    }
    times[1] = times[0];
    if (::futimens(file.handle(), times) != 0) {
        throw FileSystemError::fromErrno("Could not set the report's time", file.path().toStdString(), errno);
    }
}

}  // namespace

QString diagnosticQueueDirectory() {
    return appDataDirectory() + QStringLiteral("/diagnostic-queue");
}

DiagnosticQueue::DiagnosticQueue(QString directory, DiagnosticClock now)
    : directory_(std::move(directory)), now_(std::move(now)) {}

QString DiagnosticQueue::filePath(const QString& name) const {
    return directory_ + u'/' + name;
}

int64_t DiagnosticQueue::nowMs() const {
    return now_ ? now_() : QDateTime::currentMSecsSinceEpoch();
}

QStringList DiagnosticQueue::pendingFiles() const {
    QStringList files;
    OpenedFolder directory;
    directory.handle = ::opendir(QFile::encodeName(directory_).constData());
    if (!directory.handle) {
        if (errno == ENOENT) {
            return files;
        }
        throw FileSystemError::fromErrno("Could not list the diagnostic queue", directory_.toStdString(), errno);
    }
    const int folder = ::dirfd(directory.handle);
    while (const dirent* entry = ::readdir(directory.handle)) {
        const std::string_view name(entry->d_name);
        // This also leaves out the lock files and ".json.tmp" files, so neither counts toward the
        // capacity.
        if (!isReportName(name)) {
            continue;
        }
        struct stat status {};
        // An entry that vanished after it was listed makes fstatat fail and is skipped, not
        // reported as an error.
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            files.append(filePath(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))));
        }
    }
    return files;
}

bool DiagnosticQueue::write(const Json& event) const {
    const Json& id = jsonMember(event, "event_id");
    // The id becomes the file name, so this check also keeps separators and dots out of the path.
    // It and the size check come before anything touches the disk.
    if (!id.is_string() || !isEventId(id.get_ref<const std::string&>())) {
        return false;
    }
    const std::string bytes = dumpJson(event);
    if (bytes.size() > largestReportBytes) {
        return false;
    }
    // The lock file lives in the queue folder, so the folder must exist before the lock is taken.
    createFolders(directory_);
    const DiagnosticQueueLock lock(filePath(writeLockName));
    // Counted under the lock, so two writers that both see 49 reports cannot both add one. At 50
    // the event is refused, even when a report with its id is already pending.
    if (static_cast<std::size_t>(pendingFiles().size()) >= capacity) {
        return false;
    }
    const QString name = QString::fromStdString(id.get_ref<const std::string&>()) + QStringLiteral(".json");
    // The name is fixed for each event id, but the write lock is held, so the removal below cannot
    // hit a file that another writer is still filling.
    const QString temporary = filePath(name + QStringLiteral(".tmp"));
    // A left-over temporary file (or anything planted under its name) goes first, so the new one is
    // created afresh and never opened through a link.
    removeQuietly(temporary);
    try {
        FileDescriptor file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
        file.writeAll(bytes);
        const Json& timestamp = jsonMember(event, "timestamp");
        const auto whenMs = isoDateTimeToEpochMs(timestamp.is_string() ? timestamp.get_ref<const std::string&>() : "");
        // Done after writeAll, since writing sets the modification time to the present. A time in
        // the future is not taken over: it would make the age negative and keep the report beyond
        // its 14 days.
        if (whenMs && *whenMs < nowMs()) {
            setModificationTime(file, *whenMs);
        }
        // The contents and the time must be on disk before the rename gives the file its final
        // name, or a crash could leave a pending report that is empty or cut short.
        file.sync();
        file.close();
        renameFile(temporary, filePath(name));
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    // Outside the try block: the report already has its final name, and there is no temporary file
    // left to remove.
    syncFolder(directory_);
    return true;
}

std::optional<Json> DiagnosticQueue::readEvent(const QString& file) const {
    try {
        // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO; the
        // plain-file check below then refuses it.
        FileDescriptor descriptor(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        struct stat status {};
        if (::fstat(descriptor.handle(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
            static_cast<uint64_t>(status.st_size) > largestReportBytes) {
            return std::nullopt;
        }
        // An age of exactly 1209600000 ms still passes, and so does a modification time in the
        // future, whose age is negative.
        if (nowMs() - reportModificationMs(status) > largestAgeMs) {
            return std::nullopt;
        }
        // Read at most one byte more than the largest report: a file that grew meanwhile is
        // refused without reading it whole.
        std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const std::size_t count = descriptor.readSome(bytes.data() + filled, bytes.size() - filled);
            if (count == 0) {
                break;
            }
            filled += count;
            // Reached only when the file had exactly 262144 bytes at fstat and has grown since,
            // because the buffer is just one byte longer than that size.
            if (filled > largestReportBytes) {
                return std::nullopt;
            }
        }
        // Drops the spare byte, and more when the file shrank after fstat.
        bytes.resize(filled);
        Json report = parseJsonText(bytes);
        if (!report.is_object()) {
            return std::nullopt;
        }
        return report;
    } catch (...) {
        return std::nullopt;
    }
}

// A missing folder is no error for remove_all, so purging twice succeeds.
void DiagnosticQueue::purge() const {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(directory_).toStdString()), error);
    if (error) {
        throw FileSystemError::fromErrno("Could not delete the diagnostic queue", directory_.toStdString(),
                                         error.value());
    }
}

DiagnosticQueueLock::DiagnosticQueueLock(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    do {
        // O_CLOEXEC matters for the lock itself: a program started meanwhile would otherwise
        // inherit the descriptor and keep the lock after this object is gone.
        descriptor_ = ::open(encoded.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) {
        throw FileSystemError::fromErrno("Could not open the queue lock", path.toStdString(), errno);
    }
    int locked = 0;
    do {
        locked = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // close may overwrite errno, so it is saved first. The descriptor is closed here because
        // the destructor does not run for an object whose constructor throws.
        const int lockError = errno;
        ::close(descriptor_);
        descriptor_ = -1;
        throw FileSystemError::fromErrno("The diagnostic queue is in use", path.toStdString(), lockError);
    }
}

// Closing the descriptor releases the lock; the lock file itself stays in the folder.
DiagnosticQueueLock::~DiagnosticQueueLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

}  // namespace orvelle
