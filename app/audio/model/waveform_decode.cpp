/*
 * Runs FFmpeg to turn one audio stream into raw mono samples and reduces them to peaks as they
 * arrive. decodeWaveform() settles what must be known first, the program's path and the duration,
 * probing the file if the asset has none. runDecoder() then starts the process, drains its pipes
 * under a silence timer and judges the exit. Failures along the way are answered with placeholder
 * peaks marked as not storable, so callers get a waveform instead of an error.
 */
#include "audio/model/waveform_decode.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cmath>

#include "audio/model/audio_probe.h"
#include "audio/model/waveform_cache.h"
#include "audio/model/waveform_peak_accumulator.h"
#include "core/stable_hash.h"
#include "util/model/bounded_text_collector.h"
#include "util/model/child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/ffmpeg_resolver.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

// Seeded from the asset's id, so an asset keeps the same shape each time. The false keeps it out
// of the disk cache.
WaveformAnswer placeholderAnswer(const AudioAsset& asset) {
    return {placeholderWaveform(fnv1a32(asset.id)), false};
}

// One running decoder: what it has written so far and whether the silence limit killed it.
// Held by the process's own connections, so it lives exactly as long as the process object.
struct WaveformDecodeRun {
    // The accumulator needs the expected sample count before the first byte, which is why a decode
    // cannot start without a duration.
    explicit WaveformDecodeRun(int64_t expectedSamples) : accumulator(expectedSamples) {}

    WaveformPeakAccumulator accumulator;
    // The decoder's errors are only drained, so its pipe never fills; the registry reports a
    // failed exit by itself.
    BoundedTextCollector errors;
    QTimer* silence = nullptr;  // a child of the process
    // Keeps a killed run from passing as a complete one, whatever exit code it reports.
    bool killedForSilence = false;
};

// Called when output arrives, right after connecting and once more at exit. Only real bytes
// restart the silence timer; an empty read does not prolong it.
void takeOutput(WaveformDecodeRun& run, QProcess& process) {
    const QByteArray bytes = process.readAllStandardOutput();
    if (!bytes.isEmpty()) {
        run.accumulator.add(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (run.silence) run.silence->start();
    }
}

// The steps are chained futures: start the process, wait for its exit, then judge the result. The
// run state is shared by all of them, and a cancelled or failed step ends in the placeholder.
QFuture<WaveformAnswer> runDecoder(const WaveformDecodeServices& services, const QString& ffmpeg,
                                   const AudioAsset& asset, double durationMs, QObject* context) {
    auto run = std::make_shared<WaveformDecodeRun>(expectedWaveformSamples(durationMs));
    // Becomes null if the registry is destroyed while the decoder runs, hence the checks before
    // each later use.
    QPointer<SubprocessRegistry> registry(services.registry);
    const int silenceLimitMs = static_cast<int>(services.silenceLimit.count());
    return services.registry->start(ffmpeg, waveformDecodeArguments(asset), SubprocessTag::waveform)
        .then(context,
              [run, registry, silenceLimitMs](const std::shared_ptr<QProcess>& process) {
                  // The process's own connections capture this plain pointer; a shared one would
                  // make the process keep itself alive.
                  QProcess* raw = process.get();
                  // FFmpeg sees the end of its input at once and cannot wait for commands.
                  raw->closeWriteChannel();
                  run->silence = new QTimer(raw);
                  run->silence->setSingleShot(true);
                  run->silence->setInterval(silenceLimitMs);
                  QObject::connect(run->silence, &QTimer::timeout, raw, [run, registry, raw] {
                      run->killedForSilence = true;
                      if (registry) registry->kill(raw);
                  });
                  QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [run, raw] { takeOutput(*run, *raw); });
                  // Error output counts as a sign of life too and restarts the timer.
                  QObject::connect(raw, &QProcess::readyReadStandardError, raw, [run, raw] {
                      run->errors.append(raw->readAllStandardError());
                      run->silence->start();
                  });
                  run->silence->start();
                  // What arrived before these connections were made.
                  takeOutput(*run, *raw);
                  // Capturing the shared pointer here keeps the process alive until its exit has
                  // been handled.
                  return waitForExitCode(process).then(raw, [run, registry, process](int exitCode) {
                      // Reads what is still buffered before the exit code is passed on, or the
                      // last peaks could be missing.
                      takeOutput(*run, *process);
                      run->silence->stop();
                      if (registry) registry->unregister(process.get());
                      return exitCode;
                  });
              })
        .unwrap()
        .then(context,
              [run, asset](int exitCode) {
                  if (exitCode != 0 || run->killedForSilence) {
                      return placeholderAnswer(asset);
                  }
                  // A file that is silent throughout draws the placeholder, and that is its answer.
                  if (!run->accumulator.heardAnything()) {
                      // Storable, unlike placeholderAnswer(), so a silent file is not decoded
                      // again in later sessions.
                      return WaveformAnswer{placeholderWaveform(fnv1a32(asset.id)), true};
                  }
                  return WaveformAnswer{run->accumulator.peaks(), true};
              })
        .onCanceled([asset] { return placeholderAnswer(asset); })
        .onFailed(context, [asset] { return placeholderAnswer(asset); });
}

}  // namespace

// 0:a:N counts audio streams only, so index 1 is the file's second audio stream. The output is
// bare 16-bit mono samples with no header, and takeOutput() passes them on unconverted: the rate,
// channel count and format here must stay in step with the accumulator.
QStringList waveformDecodeArguments(const AudioAsset& asset) {
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-i"),
            ffmpegInputPath(QString::fromStdString(asset.sourcePath)),
            QStringLiteral("-map"),
            QStringLiteral("0:a:%1").arg(asset.streamIndex),
            QStringLiteral("-ac"),
            QStringLiteral("1"),
            QStringLiteral("-ar"),
            QString::number(kWaveformSampleRate),
            QStringLiteral("-f"),
            QStringLiteral("s16le"),
            QStringLiteral("-vn"),
            QStringLiteral("pipe:1")};
}

QFuture<WaveformAnswer> decodeWaveform(const WaveformDecodeServices& services, const AudioAsset& asset,
                                       QObject* context) {
    // A negative index would name no stream FFmpeg can map; it is never passed on.
    if (asset.streamIndex < 0 || !services.registry || !services.resolver) {
        return QtFuture::makeReadyFuture(placeholderAnswer(asset));
    }
    const std::optional<QString> ffmpeg = services.resolver->resolveFfmpeg();
    if (!ffmpeg || ffmpeg->isEmpty()) {
        return QtFuture::makeReadyFuture(placeholderAnswer(asset));
    }
    // Captures by value, because after a probe it runs when the caller's references may be gone.
    const auto decodeFor = [services, ffmpeg = *ffmpeg, asset, context](double durationMs) {
        // Covers an unknown length as well: a duration of 0 without a probe, or a probe that finds
        // 0, ends here.
        if (!std::isfinite(durationMs) || durationMs <= 0.0) {
            return QtFuture::makeReadyFuture(placeholderAnswer(asset));
        }
        return runDecoder(services, ffmpeg, asset, durationMs, context);
    };
    // A known duration saves starting a probe.
    if (asset.durationMs >= 1 || !services.probe) {
        return decodeFor(static_cast<double>(asset.durationMs));
    }
    return services.probe->probe(QString::fromStdString(asset.sourcePath))
        .then(context, [decodeFor](const AudioProbeResult& probed) {
            return decodeFor(static_cast<double>(probed.durationMs));
        })
        .unwrap()
        .onCanceled([asset] { return placeholderAnswer(asset); })
        .onFailed(context, [asset] { return placeholderAnswer(asset); });
}

}  // namespace orvelle
