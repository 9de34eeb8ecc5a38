/*
 * Deletes, dates and lists folder trees through open folder handles. removeAt and newestAt share
 * one shape: read the entry's status without following a link, open it when it is a folder, then
 * recurse into each listed name relative to that handle. One handle per level stays open during
 * the descent, which kMaxDepth limits. Errors on the way end only the branch they occur in, while
 * makeUniqueFolder throws.
 */
#include "export/model/file_tree.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/file_system_error.h"

namespace orvelle {

namespace {

// Deeper trees are left in place rather than walked without end.
constexpr int kMaxDepth = 64;

// Nanoseconds are cut down to whole milliseconds: 5 s and 7,900,000 ns give 5007.
int64_t modificationMs(const struct stat& status) {
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

// Lists through a duplicate of the handle, so the caller's stays open for the *at calls.
std::vector<std::string> folderEntryNames(int folderHandle) {
    std::vector<std::string> names;
    const int duplicate = ::fcntl(folderHandle, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        return names;
    }
    // The stream takes over the duplicate, so closedir closes both; only a failed fdopendir leaves
    // it to be closed by hand. The duplicate shares its read position with the caller's handle,
    // hence the rewind: without it a second listing of the same handle could come back empty.
    DIR* folder = ::fdopendir(duplicate);
    if (folder == nullptr) {
        ::close(duplicate);
        return names;
    }
    ::rewinddir(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(folder);
    return names;
}

namespace {

int openFolderAt(int folderHandle, const char* name) {
    return ::openat(folderHandle, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void removeAt(int folderHandle, const char* name, int depth) {
    struct stat status {};
    if (::fstatat(folderHandle, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(folderHandle, name, 0);
        return;
    }
    // A folder at depth 64 is not entered, so the removal below succeeds only if it is empty, and
    // its parents stay as well.
    if (depth < kMaxDepth) {
        const int inner = openFolderAt(folderHandle, name);
        if (inner >= 0) {
            // The names are all read before the first one is removed, so deleting does not disturb
            // a listing in progress.
            for (const std::string& child : folderEntryNames(inner)) {
                removeAt(inner, child.c_str(), depth + 1);
            }
            ::close(inner);
        }
    }
    ::unlinkat(folderHandle, name, AT_REMOVEDIR);
}

std::optional<int64_t> newestAt(int folderHandle, const char* name, int depth) {
    struct stat status {};
    if (::fstatat(folderHandle, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    // A link counts with its own time, not with that of its target.
    int64_t newest = modificationMs(status);
    if (S_ISDIR(status.st_mode) && depth < kMaxDepth) {
        const int inner = openFolderAt(folderHandle, name);
        if (inner >= 0) {
            for (const std::string& child : folderEntryNames(inner)) {
                if (const auto childNewest = newestAt(inner, child.c_str(), depth + 1)) {
                    newest = std::max(newest, *childNewest);
                }
            }
            ::close(inner);
        }
    }
    return newest;
}

}  // namespace

void removeEntryAtQuietly(int folderHandle, const char* name) { removeAt(folderHandle, name, 0); }

void removeTreeQuietly(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QFileInfo info(path);
    const QByteArray parent = QFile::encodeName(info.path());
    const QByteArray name = QFile::encodeName(info.fileName());
    // A path with a trailing slash has no file name, and "." or ".." would not name a child of the
    // parent.
    if (name.isEmpty() || name == "." || name == "..") {
        return;
    }
    const int folder = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    removeAt(folder, name.constData(), 0);
    ::close(folder);
}

std::optional<int64_t> newestModificationMsAt(int folderHandle, const char* name) {
    return newestAt(folderHandle, name, 0);
}

QString makeUniqueFolder(const QString& parent, const QString& prefix) {
    // mkdtemp overwrites the six X characters in this buffer, so on success the pattern holds the
    // real folder name.
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw FileSystemError::fromErrno("Could not create folder", QFile::decodeName(pattern).toStdString(), errno);
    }
    return QFile::decodeName(pattern);
}

}  // namespace orvelle
