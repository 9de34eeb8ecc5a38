/*
 * Wraps the POSIX file calls so that failures surface as FileSystemError with the stored path. The
 * constructor either ends with an open descriptor or throws, so the other methods do not check for
 * one. After close() the handle is -1, and further reads or writes fail with an exception.
 */
#include "core/file_descriptor.h"

#include <QFile>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/file_system_error.h"

namespace orvelle {

namespace {

[[noreturn]] void throwErrno(const char* message, const QString& path, int errorNumber) {
    throw FileSystemError::fromErrno(message, path.toStdString(), errorNumber);
}

}  // namespace

FileDescriptor::FileDescriptor(const QString& path, int flags, unsigned mode) : path_(path) {
    const QByteArray encoded = QFile::encodeName(path);
    do {
        // The system uses the mode only when it creates a file, and reduces it by the process's
        // umask.
        descriptor_ = ::open(encoded.constData(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) {
        throwErrno((flags & O_CREAT) != 0 ? "Could not create file" : "Could not open file", path, errno);
    }
}

FileDescriptor::~FileDescriptor() {
    // Skips a descriptor already given up by close(). A failure here goes unreported, so writers
    // that care call close() themselves first.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

size_t FileDescriptor::readSome(char* data, size_t size) {
    for (;;) {
        const ssize_t count = ::read(descriptor_, data, size);
        if (count >= 0) {
            return static_cast<size_t>(count);
        }
        if (errno != EINTR) {
            throwErrno("Could not read file", path_, errno);
        }
    }
}

void FileDescriptor::writeAll(std::string_view bytes) {
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0) {
        const ssize_t written = ::write(descriptor_, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("Could not write file", path_, errno);
        }
        // A partial write is not an error; the loop goes on from the first byte not yet taken.
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void FileDescriptor::sync() {
    if (::fsync(descriptor_) != 0) {
        throwErrno("Could not flush file", path_, errno);
    }
}

void FileDescriptor::close() {
    const int descriptor = descriptor_;
    // Cleared before closing, so neither a second close() nor the destructor can close a number
    // the system has since given to another file.
    descriptor_ = -1;
    if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR) {
        throwErrno("Could not close file", path_, errno);
    }
}

}  // namespace orvelle
