#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

#include "workspace/model/video_file_probe.h"

namespace orvelle {

// The cached thumbnail file of a media file's current version: "<app data>/timeline_thumbnails/"
// plus the file-version digest and ".jpg". None when the file is not a regular file.
std::optional<QString> assetThumbnailCachePath(const QString& sourcePath);

// The seek time of a thumbnail in seconds, with three decimals: 15 % of the duration, kept in
// 0.25 .. 3 s; 0.25 without a duration.
QString assetThumbnailSeekText(double durationMs);

// FFmpeg's arguments for one 360-pixel-wide JPEG of `sourcePath` written to `outputPath`.
QStringList assetThumbnailArguments(const QString& sourcePath, double durationMs, const QString& outputPath);

// A small JPEG of the video for the media lists, or none on any failure. A cached file of the
// same file version is the answer without running FFmpeg; otherwise FFmpeg (within the runner's
// time limit) writes a ".tmp.jpg" sibling that is renamed into place only after a clean exit, so a
// killed run never leaves a file that a later lookup takes as valid; the partial file goes even
// when nobody waits for the answer any more. The cache name is the SHA-1 of the file version's
// key text.
QFuture<std::optional<QString>> generateAssetThumbnail(const VideoProbeRunner& runner,
                                                      const QString& sourcePath, double durationMs);

}  // namespace orvelle
