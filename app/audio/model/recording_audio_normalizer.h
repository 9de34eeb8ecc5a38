#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace orvelle {

class FfmpegResolver;

// Brings a finished voice-over take to a standard loudness before it is committed: one FFmpeg
// pass of single-pass EBU R128 normalisation (-16 LUFS integrated, -1.5 dBTP, 11 LU range),
// resampled to 48 kHz mono 16-bit PCM, written beside the take as ".normalized_<name>" and moved
// over the take with one rename, so the take's path only ever holds a whole file: the raw take
// or the normalised one. Best effort: without FFmpeg, on a failed, silent-output or overlong run
// the raw take stays as recorded. FFmpeg's whole group is killed after `baseTimeLimit` plus the
// take's length. The run is not registered with the subprocess registry (a cancel of other work
// must not reach it). Stateless apart from its settings. UI thread.
class RecordingAudioNormalizer {
public:
    static constexpr std::chrono::milliseconds kDefaultBaseTimeLimit{60000};

    explicit RecordingAudioNormalizer(std::shared_ptr<FfmpegResolver> resolver,
                                      std::chrono::milliseconds baseTimeLimit = kDefaultBaseTimeLimit);

    // Finishes once the take holds its final content. Fails only when the take's existence
    // cannot be checked or FFmpeg cannot be looked for.
    QFuture<void> normalize(const QString& takePath) const;

    // The siblings beside a take: the normalised output and the raw backup older versions left.
    static QString normalizedPath(const QString& takePath);
    static QString originalPath(const QString& takePath);
    // FFmpeg's arguments for one take.
    static QStringList ffmpegArguments(const QString& takePath);

private:
    std::shared_ptr<FfmpegResolver> resolver_;
    std::chrono::milliseconds baseTimeLimit_;
};

}  // namespace orvelle
