/*
 * Replaces and copies files through small POSIX steps that throw on failure. A replacement writes
 * the new content to a temporary sibling, flushes it, renames it over the target and then flushes
 * the folder; that order is what keeps the target whole across a crash. The standard and
 * owner-only variants share one routine and differ only in how the temporary is created.
 */
#include "core/atomic_file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "core/file_descriptor.h"
#include "core/file_system_error.h"
#include "core/path_names.h"

namespace orvelle {

namespace {

constexpr size_t kCopyChunkBytes = size_t{1} << 20;
// O_TRUNC empties an existing file on opening, so a name in use would lose its old content before
// the new is written.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC;

}  // namespace

void writeTextFileSync(const QString& path, std::string_view bytes) {
    FileDescriptor file(path, kCreateFlags);
    file.writeAll(bytes);
    // The flush must come before a caller's rename; otherwise a crash could leave the final name
    // on a file whose data never reached the disk.
    file.sync();
    file.close();
}

void writeStreamedFileSync(const QString& path,
                           const std::function<void(const std::function<void(std::string_view)>&)>& write) {
    FileDescriptor file(path, kCreateFlags);
    // The piece function refers to the local `file`, so `write` must not keep it for use after it
    // returns.
    write([&file](std::string_view piece) { file.writeAll(piece); });
    file.sync();
    file.close();
}

void copyFileWithFlush(const QString& source, const QString& target) {
    FileDescriptor input(source, O_RDONLY);
    FileDescriptor output(target, kCreateFlags);
    std::vector<char> buffer(kCopyChunkBytes);
    // A count of zero ends the copy; a read may fill only part of the buffer, so just `count`
    // bytes are written.
    while (const size_t count = input.readSome(buffer.data(), buffer.size())) {
        output.writeAll(std::string_view(buffer.data(), count));
    }
    output.sync();
    output.close();
}

void renameFile(const QString& from, const QString& to) {
    // rename works only within one file system and fails with EXDEV across two, which is why
    // temporaries are siblings of their target.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        throw FileSystemError::fromErrno("Could not rename file to " + to.toStdString(), from.toStdString(), errno);
    }
}

void syncFolder(const QString& folder) {
    FileDescriptor directory(folder, O_RDONLY | O_DIRECTORY);
    try {
        directory.sync();
    } catch (const FileSystemError& error) {
        // An error without an OS code becomes 0, matches none of the tolerated codes and is thrown
        // on. Opening the folder happens outside the try, so a missing folder is always reported.
        const auto code = error.osError().value_or(0);
        if (code != EINVAL && code != ENOTSUP && code != EROFS) {
            throw;
        }
    }
}

void removeQuietly(const QString& path) {
    if (!path.isEmpty()) {
        ::unlink(QFile::encodeName(path).constData());
    }
}

void createFolders(const QString& folder) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    // The error code decides, not the return value, which is also false when the folder already
    // exists.
    if (error) {
        throw FileSystemError::fromErrno("Could not create folder", folder.toStdString(), error.value());
    }
}

// Neither creates nor flushes the parent folder, unlike replaceThroughTemporary.
void copyFileAtomically(const QString& source, const QString& target) {
    const QString temporary = temporarySiblingPath(target);
    try {
        copyFileWithFlush(source, temporary);
        renameFile(temporary, target);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
}

namespace {

enum class NewFileAccess { standard, ownerOnly };

void replaceThroughTemporary(const QString& path, const QByteArray& bytes, NewFileAccess access) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QString temporary = temporarySiblingPath(target.absoluteFilePath());
    createFolders(folder);
    try {
        const std::string_view content(bytes.constData(), static_cast<size_t>(bytes.size()));
        if (access == NewFileAccess::ownerOnly) {
            // O_EXCL refuses a name that exists, so a leftover must go first.
            removeQuietly(temporary);
            FileDescriptor file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            file.writeAll(content);
            file.sync();
            file.close();
        } else {
            writeTextFileSync(temporary, content);
        }
        // The target takes on the temporary's mode with its content, so an owner-only write ends
        // as 0600 even over a file that was more open.
        renameFile(temporary, target.absoluteFilePath());
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    // The rename is durable only once the folder entry is on disk; the new file is in place
    // either way, so a folder that cannot be flushed does not make the write a failure.
    try {
        syncFolder(folder);
    } catch (const std::exception&) {
    }
}

}  // namespace

void replaceFileAtomically(const QString& path, const QByteArray& bytes) {
    replaceThroughTemporary(path, bytes, NewFileAccess::standard);
}

void replacePrivateFileAtomically(const QString& path, const QByteArray& bytes) {
    replaceThroughTemporary(path, bytes, NewFileAccess::ownerOnly);
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText) {
    try {
        replaceFileAtomically(path, bytes);
    } catch (const std::exception& error) {
        if (errorText) {
            *errorText = QString::fromUtf8(error.what());
        }
        return false;
    }
    return true;
}

}  // namespace orvelle
