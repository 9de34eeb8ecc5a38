#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {

// Folder-tree steps that never follow a link: every descent opens the next folder relative to
// the one above it with O_NOFOLLOW, so a link swapped in is removed (or skipped), never entered.

// Removes `name` in the open folder `folderHandle`: a file or link by unlinking it, a folder with
// everything inside it. Every error is ignored.
void removeEntryAtQuietly(int folderHandle, const char* name);
// The same for a path (its parent folder is opened as given).
void removeTreeQuietly(const QString& path);

// The newest modification time (ms since the epoch) of `name` in `folderHandle` and, for a
// folder, of everything inside it. None when the entry itself cannot be read; an unreadable
// entry deeper down is skipped.
std::optional<int64_t> newestModificationMsAt(int folderHandle, const char* name);

// The names in the open folder `folderHandle` (without "." and ".."), in listing order; empty
// when it cannot be listed.
std::vector<std::string> folderEntryNames(int folderHandle);

// A new folder "<parent>/<prefix>XXXXXX" private to the user (mkdtemp). Throws FileSystemError.
QString makeUniqueFolder(const QString& parent, const QString& prefix);

}  // namespace orvelle
