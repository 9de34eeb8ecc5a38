#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

namespace orvelle {

// One open POSIX file descriptor, closed on every path out. Its operations retry on EINTR and
// throw FileSystemError with the OS error, naming the file it was opened with.
class FileDescriptor {
public:
    // Opens `path` with open(2) `flags` (O_CLOEXEC is added); new files get `mode`.
    FileDescriptor(const QString& path, int flags, unsigned mode = 0644);
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // Reads up to `size` bytes; 0 at the end of the file.
    size_t readSome(char* data, size_t size);
    void writeAll(std::string_view bytes);
    // Flushes the file (or a folder's entries) to disk.
    void sync();
    // Closes now, reporting a failed close (which can be a late write error).
    void close();

    const QString& path() const { return path_; }
    // The descriptor itself, for the *at(2) calls made relative to an open folder.
    int handle() const { return descriptor_; }

private:
    QString path_;
    int descriptor_ = -1;
};

}  // namespace orvelle
