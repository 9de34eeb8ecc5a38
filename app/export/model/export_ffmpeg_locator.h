#pragma once

#include <QFuture>
#include <QString>

#include "util/model/ffmpeg_search.h"

namespace orvelle {

inline constexpr const char* kExportFfmpegNotFoundMessage =
    "Could not locate ffmpeg. Install ffmpeg or set FFMPEG_BINARY_PATH.";

// The ffmpeg of an export (the export controller's resolveFfmpeg), looked for afresh on every
// call: FFMPEG_BINARY_PATH (not empty, unchanged), a development tree's
// "vendor/ffmpeg/linux/ffmpeg" at or above the program folder (only one isTrustedTreeCandidate
// accepts), the runtime copy beside the program, the PATH, and last the npm installer package
// that Node.js resolves from the program folder. Each must be an executable file. Fails with
// FfmpegNotFoundError and the message above when none is.
QFuture<QString> resolveExportFfmpeg(const QString& programFolder = defaultProgramFolder());

}  // namespace orvelle
