#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace orvelle {

// The places where the application looks for the ffmpeg programs. Only the program's own folder
// (and the folders above it) are searched, never the current folder: a program planted in or
// above the folder a user happens to start from must not be run.

// The folder that holds the running program.
QString defaultProgramFolder();

// True when `path` names an existing regular file (links followed) that may be executed.
bool isExecutableFile(const QString& path);

// The FFMPEG_BINARY_PATH value when it is not empty, unchanged (whatever spaces it holds).
std::optional<QString> ffmpegPathFromEnvironment();

// "<program folder>/runtime/<name>": the copy shipped beside the program.
QString runtimeProgram(const QString& programFolder, const QString& name);

// Whether a program found in a development tree at or above `programFolder` may be run: it and
// every folder between it and the program's folder (links resolved) belong to this user or to
// root and are not writable by other users, that is neither group- nor world-writable unless
// the folder has the sticky bit. Anyone who could write there could plant a program we would run.
bool isTrustedTreeCandidate(const QString& candidate, const QString& programFolder);

// Visits `folder` and each folder above it, up to and including the root, until `visit` returns
// a path; answers that path.
std::optional<QString> findWalkingUp(const QString& folder,
                                     const std::function<std::optional<QString>(const QString&)>& visit);

// The ffmpeg of an npm installer package: at each level from the program folder up, every folder
// under "node_modules/@ffmpeg-installer" (in name order) is tested for an executable "ffmpeg"
// that isTrustedTreeCandidate accepts.
std::optional<QString> installerPackageFfmpeg(const QString& programFolder);

// The first executable named `name` on the PATH.
std::optional<QString> findOnPath(const QString& name);

}  // namespace orvelle
