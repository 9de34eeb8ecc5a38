/*
 * Gives an export its work folder, puts the finished video into the chosen folder, and clears up
 * afterwards. publishNow copies the video into a staging folder beside the destination, checks and
 * flushes the copy, then renames it, so the final name appears with a complete file behind it. A
 * file error there sets preservedPath_, which cleanupNow reads to decide what stays, so cleanup
 * has to follow publication. The rest picks free output names and sweeps old temporary files,
 * where TempFileHold and the sweep agree through file locks.
 */
#include "export/model/export_output.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/file_descriptor.h"
#include "core/path_join.h"
#include "core/path_names.h"
#include "export/model/export_failures.h"
#include "export/model/file_tree.h"

namespace orvelle {

namespace {

constexpr size_t kCopyChunkBytes = size_t{1} << 30;
constexpr size_t kFallbackBufferBytes = size_t{1} << 20;

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

[[noreturn]] void exportOutputThrowErrno(const char* message, const QString& path, int errorNumber) {
    throw FileSystemError::fromErrno(message, path.toStdString(), errorNumber);
}

// Runs `work` on a pool thread; its exception, whatever its type, reaches the future as it is.
template <typename Work>
auto runOnWorker(Work work) -> QFuture<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    // QtConcurrent would replace an exception not derived from QException with
    // QUnhandledException, so it is caught here and handed over as an exception_ptr. The lambda is
    // mutable because createIn's work moves out of its own captures.
    return QtConcurrent::run([work = std::move(work)](QPromise<Result>& promise) mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise.addResult(work());
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

// Continues with read and write from the current offsets of both files.
void copyByReading(FileDescriptor& source, FileDescriptor& target) {
    std::vector<char> buffer(kFallbackBufferBytes);
    while (true) {
        const size_t count = source.readSome(buffer.data(), buffer.size());
        if (count == 0) {
            return;
        }
        target.writeAll(std::string_view(buffer.data(), count));
    }
}

// The kernel copies within one file system (and, on newer kernels, across some); where it
// refuses, the copy goes on by reading and writing.
void copyFilePlain(const QString& file, const QString& target) {
    FileDescriptor source(file, O_RDONLY);
    FileDescriptor copy(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    while (true) {
        // The null offsets make the kernel advance both files' own positions, so each turn resumes
        // where the last ended and copyByReading can take over midway: if 1 GiB was copied and the
        // next call is refused, reading starts at byte 1 GiB.
        const ssize_t copied = ::copy_file_range(source.handle(), nullptr, copy.handle(), nullptr, kCopyChunkBytes, 0);
        if (copied > 0) {
            continue;
        }
        if (copied == 0) {
            break;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        // These errors are taken to mean that the call does not work for this pair of files.
        // Others, such as ENOSPC or EIO, would hit plain writing too and end the copy.
        if (error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EPERM ||
            error == EBADF) {
            copyByReading(source, copy);
            break;
        }
        exportOutputThrowErrno("Could not copy the export", target, error);
    }
    copy.close();
}

// Never replaces: a file that appeared at `target` since the last check makes the rename fail
// with EEXIST. A file system that refuses the flag (some network shares) gets a plain rename.
void renameFilePlain(const QString& file, const QString& target) {
    const QByteArray from = encoded(file);
    const QByteArray to = encoded(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw ExportDestinationExists(target.toStdString(), error);
        }
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
            exportOutputThrowErrno("Could not move the export into place", target, error);
        }
        if (::rename(from.constData(), to.constData()) != 0) {
            exportOutputThrowErrno("Could not move the export into place", target, errno);
        }
    }
    // The video is in place and its data already on disk; a folder that cannot be flushed does
    // not turn that into a failure.
    try {
        // The new name is stored in the folder, not in the file, so flushing the file earlier does
        // not make the rename survive a power cut.
        syncFolder(QFileInfo(target).path());
    } catch (const FileSystemError&) {
    }
}

class AppendHandle : public ExportAppendHandle {
public:
    explicit AppendHandle(const QString& file) : descriptor_(file, O_WRONLY | O_APPEND | O_NOFOLLOW) {}
    void flush() override { descriptor_.sync(); }
    void close() override { descriptor_.close(); }

private:
    FileDescriptor descriptor_;
};

// A dangling link counts as existing. Any lstat failure counts as absent, so uniqueOutputName
// stops at its first candidate in a folder it cannot search; requireUnusedDestination is stricter
// and accepts ENOENT alone.
bool existsWithoutFollowing(const QString& path) {
    struct stat status {};
    return ::lstat(encoded(path).constData(), &status) == 0;
}

}  // namespace

ExportDestinationExists::ExportDestinationExists(const std::string& destination, std::optional<int64_t> osError)
    : FileSystemError("Export destination already exists", destination, osError) {}

void requireUnusedDestination(const QString& destination) {
    struct stat status {};
    if (::lstat(encoded(destination).constData(), &status) == 0) {
        throw ExportDestinationExists(destination.toStdString());
    }
    const int error = errno;
    if (error != ENOENT) {
        exportOutputThrowErrno("Could not check the export destination", destination, error);
    }
}

ExportOutput::FileOperations ExportOutput::plainFileOperations() {
    // Filled by position: copy, rename, open. The first two have the same signature, so swapping
    // them would still compile.
    return FileOperations{
        copyFilePlain,
        renameFilePlain,
        [](const QString& file) -> std::unique_ptr<ExportAppendHandle> { return std::make_unique<AppendHandle>(file); },
    };
}

ExportOutput::ExportOutput(QString workFolder, FileOperations operations)
    : workFolder_(std::move(workFolder)), operations_(std::move(operations)) {}

QFuture<std::shared_ptr<ExportOutput>> ExportOutput::create() {
    return createIn(appDataSubdirectory(QString::fromLatin1(kExportRecoveryFolderName)));
}

QFuture<std::shared_ptr<ExportOutput>> ExportOutput::createIn(const QString& recoveryFolder,
                                                              FileOperations operations) {
    return runOnWorker([recoveryFolder, operations = std::move(operations)]() mutable {
        createFolders(recoveryFolder);
        return std::make_shared<ExportOutput>(makeUniqueFolder(recoveryFolder, QStringLiteral("export_")),
                                              std::move(operations));
    });
}

QString ExportOutput::workFilePath(const QString& fileName) const {
    return workFolder_ + QLatin1Char('/') + fileName;
}

QFuture<void> ExportOutput::publish(CancelCheck throwIfCanceled, const QString& finished, const QString& destination) {
    return runOnWorker([self = shared_from_this(), throwIfCanceled = std::move(throwIfCanceled), finished,
                        destination] { self->publishNow(throwIfCanceled, finished, destination); });
}

void ExportOutput::publishNow(const CancelCheck& throwIfCanceled, const QString& finished, const QString& destination) {
    const auto checkCancel = [&throwIfCanceled] {
        if (throwIfCanceled) {
            throwIfCanceled();
        }
    };
    // An empty or missing finished video is the export's own fault, not the folder's: it is
    // passed on as it is and nothing is preserved.
    struct stat finishedStatus {};
    if (::stat(encoded(finished).constData(), &finishedStatus) != 0) {
        exportOutputThrowErrno("Could not read the completed export", finished, errno);
    }
    const auto length = static_cast<int64_t>(finishedStatus.st_size);
    if (length == 0) {
        throw FileSystemError("Completed export is empty", finished.toStdString());
    }

    // wrapFileError refines just this default from the OS error; a more precise reason set before
    // a throw is kept, unless the destination turns out to be taken.
    FailureReason reason = FailureReason::fileSystemFailed;
    PublicationStep step = PublicationStep::checkDestination;
    QString staging;
    // Shared by the file handlers: it drops the staging folder, settles the reason, marks the
    // finished video as preserved and returns the exception to throw. A disk that fills during the
    // copy gives ENOSPC, step copy and the reason failureReasonForOsError has for it.
    const auto wrapFileError = [&](std::optional<int64_t> osError, bool destinationTaken) {
        removeTreeQuietly(staging);
        if (destinationTaken) {
            reason = FailureReason::destinationExists;
        } else if (reason == FailureReason::fileSystemFailed && osError) {
            reason = failureReasonForOsError(*osError);
        }
        preservedPath_ = finished;
        return ExportSaveException(finished.toStdString(), osError, reason, step);
    };
    try {
        checkCancel();
        requireUnusedDestination(destination);

        step = PublicationStep::createStaging;
        // A rename cannot cross file systems, so the copy is staged in the destination's own
        // folder; the slow part is then over before the final name exists.
        staging = makeUniqueFolder(QFileInfo(destination).path(), QString::fromLatin1(kExportStagingPrefix));
        const QString staged = staging + QStringLiteral("/completed.mp4");

        step = PublicationStep::copy;
        operations_.copyFile(finished, staged);

        step = PublicationStep::verifyCopy;
        struct stat copyStatus {};
        if (::lstat(encoded(staged).constData(), &copyStatus) != 0) {
            exportOutputThrowErrno("Could not read the export copy", staged, errno);
        }
        // With 5,000,000 bytes finished and 4,999,999 copied, the reason becomes incompleteCopy
        // before the throw, and wrapFileError leaves it alone.
        if (static_cast<int64_t>(copyStatus.st_size) != length) {
            reason = FailureReason::incompleteCopy;
            throw FileSystemError("Export copy is incomplete", staged.toStdString());
        }

        step = PublicationStep::openStagedFile;
        std::unique_ptr<ExportAppendHandle> handle = operations_.openForAppend(staged);

        step = PublicationStep::flush;
        try {
            handle->flush();
        } catch (...) {
            // The handle is closed even after a failed flush, but an error from closing is dropped
            // so that the throw below passes on the flush error, the real cause.
            try {
                handle->close();
            } catch (...) {
            }
            throw;
        }

        step = PublicationStep::close;
        // Closed before the rename, so an error that surfaces on closing stops the publication
        // while nothing has been put at the destination.
        handle->close();
        // The last point at which a cancel is noticed; one that comes later does not stop the
        // publication.
        checkCancel();

        step = PublicationStep::recheckDestination;
        requireUnusedDestination(destination);

        step = PublicationStep::rename;
        operations_.renameFile(staged, destination);
    } catch (const ExportDestinationExists& error) {
        throw wrapFileError(error.osError(), true);
    } catch (const FileSystemError& error) {
        // Covers rename callbacks that report EEXIST as a general file error. In the copy step the
        // same code would concern the staged file, so there it does not mean a taken destination.
        const bool taken = step == PublicationStep::rename && error.osError() == EEXIST;
        throw wrapFileError(error.osError(), taken);
    } catch (const std::filesystem::filesystem_error& error) {
        const bool taken = step == PublicationStep::rename && error.code().value() == EEXIST;
        throw wrapFileError(error.code().value(), taken);
    } catch (...) {
        // Cancellation and errors that are not about files end here. preservedPath_ is left as it
        // was, so after a canceled first publication cleanupNow removes the whole work folder.
        removeTreeQuietly(staging);
        throw;
    }
    removeTreeQuietly(staging);
}

QFuture<void> ExportOutput::checkDestination(const QString& destination) {
    return runOnWorker([destination] { checkDestinationNow(destination); });
}

void ExportOutput::checkDestinationNow(const QString& destination) {
    PublicationStep step = PublicationStep::checkDestination;
    try {
        requireUnusedDestination(destination);
        step = PublicationStep::createStaging;
        // Making a staging folder tries the right to write beside the destination, which
        // publishNow will need. Free space is not looked at.
        removeTreeQuietly(makeUniqueFolder(QFileInfo(destination).path(), QString::fromLatin1(kExportStagingPrefix)));
    } catch (const ExportDestinationExists& error) {
        throw ExportSaveException(std::string(), error.osError(), FailureReason::destinationExists, step);
    } catch (const FileSystemError& error) {
        const std::optional<int64_t> code = error.osError();
        throw ExportSaveException(std::string(), code, code ? failureReasonForOsError(*code) : FailureReason::fileSystemFailed,
                                  step);
    } catch (const std::filesystem::filesystem_error& error) {
        const int64_t code = error.code().value();
        throw ExportSaveException(std::string(), code, failureReasonForOsError(code), step);
    }
}

QFuture<void> ExportOutput::cleanup() {
    return runOnWorker([self = shared_from_this()] { self->cleanupNow(); });
}

void ExportOutput::cleanupNow() {
    if (!preservedPath_) {
        removeTreeQuietly(workFolder_);
        return;
    }
    // Entries are removed relative to this descriptor, so they come from the folder opened here
    // even if its path changes meanwhile. A folder that cannot be opened is left as it is.
    const int folder = ::open(encoded(workFolder_).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    const QString keptName = QFileInfo(*preservedPath_).fileName();
    // The name alone is not enough: with the video preserved at /other/completed.mp4, a
    // completed.mp4 in the work folder is a different file and is removed.
    const bool keptHere = QFileInfo(*preservedPath_).path() == workFolder_;
    for (const std::string& name : folderEntryNames(folder)) {
        if (keptHere && QFile::decodeName(QByteArray::fromStdString(name)) == keptName) {
            continue;
        }
        removeEntryAtQuietly(folder, name.c_str());
    }
    ::close(folder);
}

QString sourceBaseName(const QString& path) {
    const qsizetype separator = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = separator < 0 ? path : path.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 or none at all gives the whole name: ".hidden" stays, "ride.v2.mp4"
    // becomes "ride.v2", and a path ending in a slash gives an empty name.
    return dot >= 1 ? name.left(dot) : name;
}

QString uniqueOutputName(const QString& base, const QString& folder, const QString& suffix) {
    QString safeBase = base;
    safeBase.replace(QLatin1Char('/'), QLatin1Char('_'));
    safeBase.replace(QLatin1Char('\\'), QLatin1Char('_'));
    safeBase.replace(QChar(u'\0'), QLatin1Char('_'));
    const QString extension = QStringLiteral(".mp4");
    const auto freeAs = [&](const QString& counter) -> std::optional<QString> {
        // The extension is fitted too and cut off again below, so the caller can add ".mp4"
        // without exceeding the length. Base "a/b" with suffix "_720p" is tried as "a_b_720p.mp4",
        // then "a_b_720p_2.mp4".
        QString candidate = fitFileName(safeBase, suffix + counter + extension);
        if (existsWithoutFollowing(folder + QLatin1Char('/') + candidate)) {
            return std::nullopt;
        }
        candidate.chop(extension.size());
        return candidate;
    };
    if (const std::optional<QString> name = freeAs(QString())) {
        return *name;
    }
    // Nothing is created for the name found, so it is free just at the moment of the look;
    // publishNow checks the destination again.
    for (int64_t index = 2;; ++index) {
        if (const std::optional<QString> name = freeAs(QLatin1Char('_') + QString::number(index))) {
            return *name;
        }
    }
}

QString exportDestinationFor(const QString& sourcePath, const QString& suffix, const QString& folder) {
    return joinPath(folder, uniqueOutputName(sourceBaseName(sourcePath), folder, suffix) + QStringLiteral(".mp4"));
}

QString exportTempStem(const QString& prefix) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return prefix + QString::number(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

QFuture<void> cleanupStaleExportTemp() {
    const QString folder = QDir::tempPath();
    // Taken before the worker starts, so a file touched while the sweep waits its turn has a
    // negative age and is kept.
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    return runOnWorker([folder, nowMs] { sweepStaleExportTemp(folder, nowMs); });
}

TempFileHold::TempFileHold(const QString& path)
    : descriptor_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
    // A shared lock lets several holds coexist and still blocks the exclusive one in
    // heldByAnExport. The call waits while a sweep is probing; if it fails, the descriptor is
    // closed and -1 marks an empty hold.
    if (descriptor_ >= 0 && ::flock(descriptor_, LOCK_SH) != 0) {
        ::close(std::exchange(descriptor_, -1));
    }
}

TempFileHold::~TempFileHold() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

namespace {

// A regular file some export holds (TempFileHold): its exclusive lock cannot be taken.
bool heldByAnExport(int folder, const char* name) {
    const int file = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    // An exclusive lock tried without waiting fails with EWOULDBLOCK when another holder has one;
    // other failures count as not held. If it is obtained, closing the file gives it back.
    const bool held = ::flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(file);
    return held;
}

}  // namespace

int sweepStaleExportTemp(const QString& folder, int64_t nowMs) {
    const int handle = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        return 0;
    }
    std::vector<std::string> names;
    for (std::string& name : folderEntryNames(handle)) {
        for (const char* prefix : kStaleExportTempPrefixes) {
            if (name.starts_with(prefix)) {
                // The name is moved away here, so the loop over the prefixes has to stop at this
                // match.
                names.push_back(std::move(name));
                break;
            }
        }
    }
    int deleted = 0;
    const uid_t user = ::geteuid();
    for (const std::string& name : names) {
        struct stat status {};
        if (::fstatat(handle, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != user) {
            continue;
        }
        // A folder is as young as the newest thing inside it: FFmpeg writing one long segment
        // touches only that file, not its folder.
        const auto newestMs = newestModificationMsAt(handle, name.c_str());
        // With the limit of 300,000 ms, an entry touched 299,999 ms ago stays and one touched
        // 300,000 ms ago may go. An entry whose age cannot be found stays.
        if (!newestMs || nowMs - *newestMs < kStaleExportTempAgeMs) {
            continue;
        }
        if (S_ISREG(status.st_mode) && heldByAnExport(handle, name.c_str())) {
            continue;
        }
        removeEntryAtQuietly(handle, name.c_str());
        ++deleted;
    }
    ::close(handle);
    return deleted;
}

void deleteFilesQuietly(const QStringList& paths) {
    for (const QString& path : paths) {
        removeQuietly(path);
    }
}

}  // namespace orvelle
