#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace orvelle {

// The updates folder's files: where a downloaded installer is stored and which older ones go.
// Every call reads and writes only its arguments and the file system.

// The name a downloaded installer is stored under: the server's suggestion, trimmed, when it is a
// plain installer name (ASCII letters, digits, ".", "-" and "_", at most 128 bytes, no leading
// ".", ending in ".run" or ".appimage" in any case); any other suggestion, which could point out
// of the folder or hide the file, becomes "orvelle-update-<nowMs>.run". The digest, not the name,
// proves the file genuine.
QString installerFileName(const QString& suggested, int64_t nowMs);

// An installer file by its name: the lower-cased name ends in ".dmg", ".pkg", ".exe", ".msi",
// ".zip", ".appimage", ".deb" or ".run".
bool isInstallerFileName(const QString& name);

// Creates the updates folder (and its parents) readable by its owner only. Throws FileSystemError
// when it cannot be made, or is something else than a folder (a link included).
void prepareUpdatesFolder(const QString& folder);

// Deletes older installers from `folder`: newest first, the file named `keepFileName` is kept and
// not counted, the first `keepNewest` others are kept, every later one is deleted. With
// `removeLeftovers`, temporary ".tmp" files an interrupted download left at least an hour before
// `nowUs` go too. Links and folders are never followed or deleted; a missing folder, a failed
// listing or a failed deletion end quietly.
void pruneInstallers(const QString& folder, const std::optional<QString>& keepFileName, int keepNewest,
                     bool removeLeftovers, int64_t nowUs);

}  // namespace orvelle
