#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <string_view>

namespace orvelle {

// The durable file steps every writer of the application builds on. The steps throw
// FileSystemError (with the OS error) when they fail; none leaves a file descriptor open.

// Writes `bytes` to `path` (created or truncated, never through a temporary name), flushes the
// file to disk and closes it. A reader may see a partly written file meanwhile: use it only for
// names that nobody reads until they are renamed into place.
void writeTextFileSync(const QString& path, std::string_view bytes);

// writeTextFileSync for a text too large to hold whole: `write` hands its pieces, in order, to
// the function it is given, and each piece goes to the file at once.
void writeStreamedFileSync(const QString& path,
                           const std::function<void(const std::function<void(std::string_view)>&)>& write);

// Copies the file `source` to `target` (created or truncated) and flushes the copy to disk.
void copyFileWithFlush(const QString& source, const QString& target);

// Copies `source` over `target` so that `target` is either its old self or a whole copy: the copy
// goes to a ".tmp" sibling, is flushed and renamed into place (the sibling removed on failure).
void copyFileAtomically(const QString& source, const QString& target);

// Renames `from` over `to` in one step (replacing `to` when it exists).
void renameFile(const QString& from, const QString& to);

// Removes the file `path` when it can and says nothing when it cannot: the clean-up of
// temporary and half-written files. An empty path does nothing.
void removeQuietly(const QString& path);

// Flushes a folder's entries (renames, new and removed names) to disk. File systems that cannot
// flush a folder are accepted silently.
void syncFolder(const QString& folder);

// Creates `folder` with its missing parents; an existing folder is fine.
void createFolders(const QString& folder);

// Replaces `path` with `bytes` so that a reader, or the file after a crash, always sees either
// the old content or the new one whole: writes a ".tmp" sibling, syncs it, renames it over
// the target and syncs the folder. Creates the parent folder when missing. On failure the
// target is untouched, the ".tmp" sibling removed, and `errorText` (when given) says why.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);

// replaceFileAtomically for secrets: the new file is readable and writable by its owner only
// (0600) from the moment it exists. A leftover ".tmp" sibling is removed first and the new one
// created exclusively, never through a link, so no earlier file's wider mode carries over.
void replacePrivateFileAtomically(const QString& path, const QByteArray& bytes);

// writeFileAtomically for callers that pass the failure on: throws FileSystemError with the OS
// error instead of answering false.
void replaceFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace orvelle
