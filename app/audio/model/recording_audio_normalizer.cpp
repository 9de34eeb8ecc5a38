/*
 * Runs FFmpeg over a finished take and puts the result in its place. normalize() checks the take,
 * looks for FFmpeg, clears stale output, runs the child process under a time limit and then
 * renames the output over the take. Until that rename the take is only read, so each earlier exit
 * leaves the recording untouched. Most problems end as a plain finished future; the header names
 * the ones that fail it.
 */
#include "audio/model/recording_audio_normalizer.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include "audio/model/audio_recorder.h"
#include "core/atomic_file_write.h"
#include "util/model/bounded_child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/ffmpeg_resolver.h"

namespace orvelle {

namespace {

// "/a/take.wav" with ".original_" gives "/a/.original_take.wav". Without a slash lastIndexOf
// answers -1, so the folder part is empty and the whole name follows the prefix.
QString siblingWithPrefix(const QString& takePath, const QString& prefix) {
    const qsizetype slash = takePath.lastIndexOf(QLatin1Char('/'));
    return takePath.left(slash + 1) + prefix + takePath.mid(slash + 1);
}

// The take's length as our recorder writes it (48 kHz mono 16-bit), from its size.
std::chrono::milliseconds takeLength(const QString& takePath) {
    // 48000 samples of 2 bytes make 96000 bytes a second, so a file of 960000 bytes counts as
    // 10000 ms.
    constexpr qint64 bytesPerSecond = qint64{kRecordingSampleRate} * kRecordingChannelCount * 2;
    return std::chrono::milliseconds(QFileInfo(takePath).size() * 1000 / bytesPerSecond);
}

// The file is there, or its absence could not be confirmed: an error other than "no such file".
bool takeExists(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (std::FILE* file = std::fopen(name.constData(), "rb")) {
        std::fclose(file);
        return true;
    }
    // Only these two errors prove that the file is absent. Others, such as denied access, throw,
    // and normalize() turns that into a failed future.
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    throw std::runtime_error("Could not check the recording file.");
}

}  // namespace

RecordingAudioNormalizer::RecordingAudioNormalizer(std::shared_ptr<FfmpegResolver> resolver,
                                                   std::chrono::milliseconds baseTimeLimit)
    : resolver_(std::move(resolver)), baseTimeLimit_(baseTimeLimit) {}

QString RecordingAudioNormalizer::normalizedPath(const QString& takePath) {
    return siblingWithPrefix(takePath, QStringLiteral(".normalized_"));
}

QString RecordingAudioNormalizer::originalPath(const QString& takePath) {
    return siblingWithPrefix(takePath, QStringLiteral(".original_"));
}

QStringList RecordingAudioNormalizer::ffmpegArguments(const QString& takePath) {
    // "-y" lets FFmpeg overwrite without asking, as nobody can answer a prompt. The rate is given
    // explicitly because loudnorm in its single-pass mode puts out 192 kHz.
    return {QStringLiteral("-y"),
            QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-i"),
            ffmpegInputPath(takePath),
            QStringLiteral("-af"),
            QStringLiteral("loudnorm=I=-16:TP=-1.5:LRA=11"),
            QStringLiteral("-ar"),
            QStringLiteral("48000"),
            QStringLiteral("-ac"),
            QStringLiteral("1"),
            QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le"),
            ffmpegInputPath(normalizedPath(takePath))};
}

QFuture<void> RecordingAudioNormalizer::normalize(const QString& takePath) const {
    try {
        if (!takeExists(takePath)) {
            return QtFuture::makeReadyFuture();
        }
    } catch (...) {
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
    const std::optional<QString> ffmpeg = resolver_->resolveFfmpeg();
    // No FFmpeg counts as success with the raw take.
    if (!ffmpeg || ffmpeg->isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    const QString output = normalizedPath(takePath);
    // Left by an earlier run that died: never let it become the committed audio.
    removeQuietly(output);
    // An old file that could not be removed would pass the existence check after the run, so the
    // run is skipped.
    if (QFileInfo::exists(output)) {
        return QtFuture::makeReadyFuture();
    }
    // A take of 30 seconds under the default base limit of 60 gets 90 seconds.
    const std::chrono::milliseconds limit = baseTimeLimit_ + takeLength(takePath);
    return runBoundedChildProcess(*ffmpeg, ffmpegArguments(takePath), limit)
        .then([takePath, output](const BoundedChildResult& result) {
            // Exit code 0 alone is not enough, since the rename below needs a file that was really
            // written.
            if (result.timedOut || result.exitCode != 0 || !QFileInfo::exists(output)) {
                removeQuietly(output);
                return;
            }
            removeQuietly(originalPath(takePath));
            try {
                // Both names lie in the same folder, so this replaces the take in one step. If it
                // fails, the raw take stays and the output is removed.
                renameFile(output, takePath);
            } catch (...) {
                removeQuietly(output);
            }
        })
        .onFailed([output] { removeQuietly(output); });
}

}  // namespace orvelle
