/*
 * Replaces a target file by a finished one in three ordered steps: sync the file's data, rename
 * it, sync the folder entry. Both syncs share syncPath, which opens the path just for the fsync
 * and works on files and folders alike.
 */
#include "core/file_publication.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace orvelle {

namespace {

bool syncPath(const QString& path, int flags, QString* errorText) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        if (errorText) {
            *errorText = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // Kept because the close that follows may change errno.
    const int syncError = errno;
    ::close(fd);
    if (!synced && errorText) {
        *errorText = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(syncError)));
    }
    return synced;
}

}  // namespace

bool syncFolder(const QString& folderPath) {
    return syncPath(folderPath, O_RDONLY | O_DIRECTORY, nullptr);
}

bool publishFinishedFile(const QString& finishedPath, const QString& targetPath, QString* errorText) {
    // Must come before the rename; otherwise a crash could leave the target name on a file whose
    // data never reached the disk.
    if (!syncPath(finishedPath, O_RDONLY, errorText)) {
        return false;
    }
    // An existing target is replaced in one step. Paths on different file systems make rename
    // fail, which returns false here.
    if (std::rename(QFile::encodeName(finishedPath).constData(), QFile::encodeName(targetPath).constData()) != 0) {
        if (errorText) {
            *errorText = QStringLiteral("%1: %2").arg(targetPath, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    // The rename has happened; a folder that cannot be synced only weakens crash safety.
    syncFolder(QFileInfo(targetPath).absolutePath());
    return true;
}

}  // namespace orvelle
