/*
 * Chooses the ffmpeg and ffprobe programs to run by trying sources in a fixed order. The class
 * remembers its ffmpeg under a mutex and derives ffprobe from it, while the free function searches
 * afresh on each call and throws instead of answering none.
 */
#include "util/model/ffmpeg_resolver.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace orvelle {

FfmpegResolver::FfmpegResolver(QString programFolder) : programFolder_(std::move(programFolder)) {}

std::optional<QString> FfmpegResolver::resolveFfmpeg() {
    std::lock_guard lock(mutex_);
    // Checked on each call, so a removed program leads to a new search.
    if (cachedFfmpeg_ && isExecutableFile(*cachedFfmpeg_)) {
        return cachedFfmpeg_;
    }
    std::optional<QString> found;
    if (const std::optional<QString> configured = ffmpegPathFromEnvironment();
        configured && !configured->trimmed().isEmpty()) {
        const QString absolute = QFileInfo(*configured).absoluteFilePath();
        if (isExecutableFile(absolute)) {
            found = absolute;
        }
    }
    // An environment path that is not an executable file is passed over without an error, and the
    // search goes on here.
    if (!found && isExecutableFile(runtimeProgram(programFolder_, QStringLiteral("ffmpeg")))) {
        found = runtimeProgram(programFolder_, QStringLiteral("ffmpeg"));
    }
    if (!found) {
        found = installerPackageFfmpeg(programFolder_);
    }
    if (!found) {
        found = findOnPath(QStringLiteral("ffmpeg"));
    }
    // A failed search is not remembered, so a program installed later is found by the next call.
    if (found) {
        cachedFfmpeg_ = found;
    }
    return found;
}

std::optional<QString> FfmpegResolver::resolveFfprobe() {
    const std::optional<QString> ffmpeg = resolveFfmpeg();
    if (!ffmpeg || ffmpeg->isEmpty()) {
        return std::nullopt;
    }
    // Only a path that names ffmpeg gives a sibling; any other would "find" ffmpeg itself.
    static const QRegularExpression ffmpegEnd(QStringLiteral("ffmpeg$"));
    // "/opt/ffmpeg" gives "/opt/ffprobe", while "/opt/ffmpeg-7" does not match and goes straight
    // to the PATH.
    if (ffmpegEnd.match(*ffmpeg).hasMatch()) {
        QString sibling = *ffmpeg;
        sibling.replace(ffmpegEnd, QStringLiteral("ffprobe"));
        if (isExecutableFile(sibling)) {
            return sibling;
        }
    }
    return findOnPath(QStringLiteral("ffprobe"));
}

QString lowPriorityFfmpegExecutable(const QString& programFolder) {
    // The value is used as it stands, neither trimmed nor made absolute, unlike in resolveFfmpeg.
    if (const std::optional<QString> configured = ffmpegPathFromEnvironment(); configured && isExecutableFile(*configured)) {
        return *configured;
    }
    if (const QString runtime = runtimeProgram(programFolder, QStringLiteral("ffmpeg")); isExecutableFile(runtime)) {
        return runtime;
    }
    if (const std::optional<QString> installed = installerPackageFfmpeg(programFolder)) {
        return *installed;
    }
    if (const std::optional<QString> onPath = findOnPath(QStringLiteral("ffmpeg"))) {
        return *onPath;
    }
    throw FfmpegNotFoundError(kFfmpegBinaryNotFoundMessage);
}

}  // namespace orvelle
