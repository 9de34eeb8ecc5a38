#pragma once

#include <QString>

namespace orvelle {

// Moves a finished file into place durably: syncs `finishedPath` to disk, renames it over
// `targetPath` (same folder, so the rename is atomic) and syncs the folder, so that after a crash
// the target is either the old file or the new one whole. On failure the target is untouched,
// `finishedPath` is left for the caller to remove, and `errorText` (when given) says why.
bool publishFinishedFile(const QString& finishedPath, const QString& targetPath, QString* errorText = nullptr);

// Syncs a folder's entries (after a rename or a new file in it). Returns false when it cannot.
bool syncFolder(const QString& folderPath);

}  // namespace orvelle
