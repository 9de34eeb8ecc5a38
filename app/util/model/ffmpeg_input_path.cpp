/*
 * Builds FFmpeg input arguments; the path follows the prefix unescaped.
 */
#include "util/model/ffmpeg_input_path.h"

namespace orvelle {

QString ffmpegInputPath(const QString& path) {
    return QStringLiteral("file:") + path;
}

}  // namespace orvelle
