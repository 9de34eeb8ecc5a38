#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading back what an export wrote, with the real ffmpeg and ffprobe on the PATH.

namespace orvelle::testing {

QString ffmpegOnPath();

// ffprobe's values of `entries` ("stream=width,height") for `stream` of `path`, comma-separated
// without keys; frames are counted, so "stream=nb_read_frames" works too.
QString probeStream(const QString& path, const QString& entries, const QString& stream = QStringLiteral("v:0"));

// The first decoded frame of `path` as raw bytes in `pixelFormat` ("rgb24", "gray").
QByteArray firstFrameBytes(const QString& path, const QString& pixelFormat);

// Every decoded frame of `path`'s first video stream, one after another, as raw bytes in
// `pixelFormat`, with no rate conversion.
QByteArray allFrameBytes(const QString& path, const QString& pixelFormat);

// ffprobe's presentation time of every frame of the first video stream, in seconds, in order.
QStringList framePresentationTimes(const QString& path);

}  // namespace orvelle::testing
