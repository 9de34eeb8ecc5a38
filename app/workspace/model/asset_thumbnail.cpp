/*
 * Finds or makes the cached JPEG that stands for a video. The cache path is computed first, and a
 * non-empty file there answers at once. Otherwise FFmpeg writes a partial file next to it, and a
 * continuation renames that file into place or removes it. Problems along the way end as an empty
 * answer, so a caller need not tell a missing source from a failed run.
 */
#include "workspace/model/asset_thumbnail.h"

#include <QCryptographicHash>

#include <QFileInfo>

#include <cmath>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/clamp.h"
#include "core/file_version.h"
#include "util/model/bounded_child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/ffmpeg_resolver.h"

namespace orvelle {

namespace {

QString thumbnailFolder() {
    return appDataSubdirectory(QStringLiteral("timeline_thumbnails"));
}

// An empty file counts as no thumbnail, both in the cache lookup and after a run.
bool nonEmptyFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

}  // namespace

std::optional<QString> assetThumbnailCachePath(const QString& sourcePath) {
    const std::optional<FileVersion> version = regularFileVersion(sourcePath);
    if (!version) {
        return std::nullopt;
    }
    const QByteArray key =
        QCryptographicHash::hash(fileVersionKeyText(sourcePath, *version).toUtf8(), QCryptographicHash::Sha1).toHex();
    return thumbnailFolder() + u'/' + QString::fromLatin1(key) + QStringLiteral(".jpg");
}

QString assetThumbnailSeekText(double durationMs) {
    // 10 s gives "1.500", 1 s is raised from 0.15 to "0.250" and 60 s is lowered from 9 to
    // "3.000".
    const double seconds =
        std::isfinite(durationMs) && durationMs > 0.0 ? clampDouble(durationMs / 1000.0 * 0.15, 0.25, 3.0) : 0.25;
    return QString::number(seconds, 'f', 3);
}

QStringList assetThumbnailArguments(const QString& sourcePath, double durationMs, const QString& outputPath) {
    // With -ss before -i FFmpeg seeks in the input instead of decoding up to that time. -y lets it
    // overwrite a partial file left by a killed run, which it could not ask about with -nostdin.
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-y"),
            QStringLiteral("-ss"),
            assetThumbnailSeekText(durationMs),
            QStringLiteral("-i"),
            ffmpegInputPath(sourcePath),
            QStringLiteral("-an"),
            QStringLiteral("-sn"),
            QStringLiteral("-dn"),
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=360:-1:force_original_aspect_ratio=decrease"),
            QStringLiteral("-threads"),
            QStringLiteral("1"),
            QStringLiteral("-q:v"),
            QStringLiteral("4"),
            ffmpegInputPath(outputPath)};
}

QFuture<std::optional<QString>> generateAssetThumbnail(const VideoProbeRunner& runner, const QString& sourcePath,
                                                      double durationMs) {
    using Answer = std::optional<QString>;
    const std::optional<QString> target = assetThumbnailCachePath(sourcePath);
    if (!target) {
        return QtFuture::makeReadyFuture(Answer());
    }
    if (nonEmptyFile(*target)) {
        return QtFuture::makeReadyFuture(Answer(*target));
    }
    QString executable;
    // Creating the folder or finding the program may throw; that becomes an empty answer here,
    // before any process starts.
    try {
        createFolders(thumbnailFolder());
        executable = runner.programFolder.isEmpty() ? lowPriorityFfmpegExecutable()
                                                    : lowPriorityFfmpegExecutable(runner.programFolder);
    } catch (const std::exception&) {
        return QtFuture::makeReadyFuture(Answer());
    }
    QString partial = *target;
    // Drops the four characters of ".jpg", so "abc.jpg" becomes "abc.tmp.jpg". The name must still
    // end in ".jpg", since FFmpeg picks the output format from it.
    partial.chop(4);
    partial += QStringLiteral(".tmp.jpg");
    const QStringList arguments = assetThumbnailArguments(sourcePath, durationMs, partial);
    QFuture<BoundedChildResult> run =
        runner.registry
            ? runBoundedChildProcess(*runner.registry, SubprocessTag::media, executable, arguments, runner.timeLimit)
            : runBoundedChildProcess(executable, arguments, runner.timeLimit);
    // The continuations hold values only and run without a context, so a partial file is removed
    // even when the workspace that asked is gone.
    const auto noThumbnail = [partial] {
        removeQuietly(partial);
        return Answer();
    };
    return run
        .then([target = *target, partial](const BoundedChildResult& result) {
                  // FFmpeg can exit with 0 without having written a frame, so the file itself is
                  // checked too.
                  if (!result.timedOut && result.exitCode == 0 && nonEmptyFile(partial)) {
                      try {
                          // A failed rename falls through to the removal below.
                          renameFile(partial, target);
                          return Answer(target);
                      } catch (const std::exception&) {
                      }
                  }
                  removeQuietly(partial);
                  return Answer();
              })
        .onCanceled(noThumbnail)
        .onFailed(noThumbnail);
}

}  // namespace orvelle
