#pragma once

#include <QString>

namespace orvelle {

// A local media path as an FFmpeg input argument: "file:" in front, so that a name that looks
// like a protocol ("http:...", "concat:...", "subfile,...") is read as the file it is.
QString ffmpegInputPath(const QString& path);

}  // namespace orvelle
