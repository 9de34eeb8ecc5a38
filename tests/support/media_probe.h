#pragma once

#include <QByteArray>
#include <QString>

// Reading back what an export wrote, with the real ffmpeg and ffprobe on the PATH.

namespace orvelle::testing {

QString ffmpegOnPath();

// ffprobe's values of `entries` ("stream=width,height") for `stream` of `path`, comma-separated
// without keys; frames are counted, so "stream=nb_read_frames" works too.
QString probeStream(const QString& path, const QString& entries, const QString& stream = QStringLiteral("v:0"));

// The first decoded frame of `path` as raw bytes in `pixelFormat` ("rgb24", "gray").
QByteArray firstFrameBytes(const QString& path, const QString& pixelFormat);

}  // namespace orvelle::testing
