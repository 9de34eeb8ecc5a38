#pragma once

#include <QString>

#include <string_view>

namespace orvelle {

// Creates a new, empty file in `folder` that nobody else could have prepared: open(2) with
// O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600, so neither a file nor a link planted under the
// name in a shared folder (the system temporary folder) is ever opened or followed. The name is
// `stem` + `suffix`; when that is taken, `stem` + "_" + 2, 3, ... + `suffix`. Writes `content`
// into it (nothing for an empty view) and answers its path. Throws FileSystemError when no name
// can be created or the write fails (the file is removed again then).
QString createExclusiveFile(const QString& folder, const QString& stem, const QString& suffix,
                            std::string_view content = {});

// The same for exactly `path`, when the caller has already named the file (a name it passes on to
// a filter graph): throws FileSystemError with EEXIST when anything, a link included, is there.
void createExclusiveFileAt(const QString& path, std::string_view content = {});

}  // namespace orvelle
