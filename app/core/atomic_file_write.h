#pragma once

#include <QByteArray>
#include <QString>

namespace orvelle {

// Replaces `path` with `bytes` so that a reader, or the file after a crash, always sees either
// the old content or the new one whole: writes a ".tmp" sibling, syncs it, renames it over
// the target and syncs the folder. Creates the parent folder when missing. On failure the
// target is untouched, the ".tmp" sibling removed, and `errorText` (when given) says why.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);

}  // namespace orvelle
