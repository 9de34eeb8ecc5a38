#pragma once

// What the queue, transport and sender tests share: a hand-driven clock, reports of a chosen
// size, a forked child that holds one of the queue's locks, and a report that cannot be deleted.

#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/json.h"
#include "diagnostics/model/diagnostic_queue.h"

namespace orvelle::testing {

// 2026-12-19T09:00:00Z, and a clock that stands still until a test moves it.
inline constexpr int64_t queueTestStartMs = 1797670800000LL;

struct ManualClock {
    std::shared_ptr<int64_t> nowMs = std::make_shared<int64_t>(queueTestStartMs);

    DiagnosticClock function() const {
        return [now = nowMs] { return *now; };
    }
    void advanceMs(int64_t ms) const { *nowMs += ms; }
};

// A report with the event id `digit` repeated 32 times.
inline Json queueReport(char digit, std::string timestamp = "2026-12-19T08:00:00.000Z") {
    return Json{{"event_id", std::string(32, digit)}, {"timestamp", std::move(timestamp)}, {"level", "error"}};
}

// A report whose JSON text is exactly `bytes` long.
inline Json queueReportOfSize(char digit, std::size_t bytes) {
    Json report = queueReport(digit);
    report["padding"] = "";
    const std::size_t base = report.dump().size();
    report["padding"] = std::string(bytes - base, 'p');
    return report;
}

// A child process that holds the flock lock on `path` from construction until destruction. It is
// forked, so it takes nothing but async-signal-safe calls.
class LockHoldingChild {
public:
    explicit LockHoldingChild(const QString& path) {
        const QByteArray encoded = QFile::encodeName(path);
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int lock = ::open(encoded.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            const char held = lock >= 0 && ::flock(lock, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            char ignored = 0;
            (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char held = 'n';
        holding_ = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~LockHoldingChild() {
        if (release_ >= 0) {
            ::close(release_);  // the child's read returns and it ends, releasing the lock
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    LockHoldingChild(const LockHoldingChild&) = delete;
    LockHoldingChild& operator=(const LockHoldingChild&) = delete;

    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

// Makes a file impossible to delete for the life of the object: immutable where the file system
// and the user allow it (tests may run as root, who may delete anything else), else by making its
// folder read-only.
class UndeletableFile {
public:
    UndeletableFile(const QString& path, const QString& folder) : path_(path), folder_(folder) {
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        if (!immutable_) {
            ::chmod(QFile::encodeName(folder).constData(), 0555);
        }
    }
    ~UndeletableFile() {
        if (immutable_) {
            const int descriptor = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
            }
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        } else {
            ::chmod(QFile::encodeName(folder_).constData(), 0755);
        }
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;

    // Whether only this file is protected (else the whole folder is read-only).
    bool onlyThisFile() const { return immutable_; }

private:
    QString path_;
    QString folder_;
    bool immutable_ = false;
};

}  // namespace orvelle::testing
