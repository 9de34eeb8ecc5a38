#include "core/atomic_file_write.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvelle {

namespace {

bool fail(QString* errorText, const QString& step, int errorNumber) {
    if (errorText) {
        *errorText = step + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorNumber));
    }
    return false;
}

bool writeAll(int descriptor, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder)) {
        return fail(errorText, QStringLiteral("create folder ") + folder, errno ? errno : EACCES);
    }
    const QByteArray finalPath = QFile::encodeName(target.absoluteFilePath());
    const QByteArray temporaryPath = finalPath + ".tmp";

    const int descriptor = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return fail(errorText, QStringLiteral("open ") + QFile::decodeName(temporaryPath), errno);
    }
    if (!writeAll(descriptor, bytes) || ::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(temporaryPath.constData());
        return fail(errorText, QStringLiteral("write ") + QFile::decodeName(temporaryPath), error);
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.constData());
        return fail(errorText, QStringLiteral("close ") + QFile::decodeName(temporaryPath), error);
    }
    if (::rename(temporaryPath.constData(), finalPath.constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.constData());
        return fail(errorText, QStringLiteral("rename to ") + path, error);
    }
    // The rename is durable only once the folder entry is on disk.
    const int folderDescriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return true;
}

}  // namespace orvelle
