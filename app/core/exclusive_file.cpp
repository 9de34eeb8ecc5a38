/*
 * Creates files that must not exist beforehand, fills them, and removes them again if filling
 * fails. createExclusiveFileAt does this for one path; createExclusiveFile calls it with one
 * candidate name after another and reads EEXIST as the signal to try the next. The system tests
 * for the name and creates the file in a single step, so two processes racing for a name cannot
 * both get it.
 */
#include "core/exclusive_file.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "core/file_system_error.h"
#include "core/path_join.h"

namespace orvelle {

namespace {

// Names tried before giving up: a folder that already holds this many takes is under attack or
// broken, and looping on would not help.
constexpr int kMaxNameTries = 1000;

int openExclusive(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    int descriptor = -1;
    do {
        // With O_EXCL even a dangling link under the name gives EEXIST. O_CLOEXEC keeps the
        // descriptor from leaking into programs this process starts.
        descriptor = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool writeAllTo(int descriptor, std::string_view content) {
    const char* data = content.data();
    size_t size = content.size();
    while (size > 0) {
        // write(2) may take fewer bytes than offered, so the loop advances by what was taken.
        // Empty content skips the loop and counts as success.
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

void createExclusiveFileAt(const QString& path, std::string_view content) {
    const int descriptor = openExclusive(path);
    if (descriptor < 0) {
        throw FileSystemError::fromErrno("Could not create file", path.toStdString(), errno);
    }
    const bool written = writeAllTo(descriptor, content);
    // Saved before close(), which may overwrite errno; it has meaning only when the write failed.
    const int writeError = errno;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed) {
        // When the write went well, the failure came from close(), and errno still holds its
        // reason.
        const int error = written ? errno : writeError;
        ::unlink(QFile::encodeName(path).constData());
        throw FileSystemError::fromErrno("Could not write file", path.toStdString(), error);
    }
}

QString createExclusiveFile(const QString& folder, const QString& stem, const QString& suffix,
                            std::string_view content) {
    for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
        // Stem "take" with suffix ".wav" tries take.wav, then take_2.wav, and so on up to
        // take_1000.wav.
        const QString name = attempt == 1 ? stem + suffix : stem + QLatin1Char('_') + QString::number(attempt) + suffix;
        const QString path = joinPath(folder, name);
        try {
            createExclusiveFileAt(path, content);
        } catch (const FileSystemError& error) {
            // Only a taken name is worth another try; an error such as a missing folder would meet
            // the next name too, so it goes straight to the caller.
            if (error.osError() == EEXIST) {
                continue;
            }
            throw;
        }
        return path;
    }
    throw FileSystemError("Could not create file: every name is taken", joinPath(folder, stem + suffix).toStdString(),
                          EEXIST);
}

}  // namespace orvelle
