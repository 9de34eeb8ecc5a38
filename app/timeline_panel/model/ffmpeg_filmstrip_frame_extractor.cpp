/*
 * Extracts a batch of still pictures from one video with a single ffmpeg process and reports
 * success per picture. The source is tested on a worker thread, control returns to the extractor's
 * thread to launch the child and poll it, and a worker finally settles the part files the child
 * wrote. Failure or cancellation along the way ends in false values, not in an exception for the
 * caller. The extractor has to live on a thread with a running event loop, because the timer and
 * the continuations depend on it.
 */
#include "timeline_panel/model/ffmpeg_filmstrip_frame_extractor.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "util/model/child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/ffmpeg_resolver.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

// Gives early failures the same shape as a finished batch, one entry per requested frame.
QFuture<std::vector<bool>> allFramesFailed(std::size_t count) {
    return QtFuture::makeReadyFuture(std::vector<bool>(count, false));
}

// One running batch: the launched child, the UI-thread timer that polls for cancellation and the
// time limit.
struct FilmstripBatchRun {
    quint64 launchedId = 0;
    // Owned by the extractor as its QObject parent; null once polling has stopped.
    QTimer* poll = nullptr;
    QElapsedTimer started;
    // Remembers that the end was forced, which the exit code alone need not show.
    bool killed = false;
};

}  // namespace

// The same source is opened once per frame, each time with its own seek, and input i feeds output
// i. Both loops must therefore walk the requests in the same order.
QStringList ffmpegFilmstripArguments(const std::vector<FilmstripFrameRequest>& requests, int tileHeight,
                                     const QString& sourcePath) {
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-nostdin"), QStringLiteral("-y")};
    const QString input = ffmpegInputPath(sourcePath);
    for (const FilmstripFrameRequest& request : requests) {
        // ffmpeg applies options to the next file named, so the seek has to stand before its
        // input. Fixed notation keeps exponents out of the argument: 12345 ms becomes 12.345000.
        arguments << QStringLiteral("-ss") << QString::number(request.seekMs / 1000.0, 'f', 6) << QStringLiteral("-i")
                  << input;
    }
    // A width of -2 keeps the aspect ratio and rounds to an even number: a 1920x1080 source at
    // height 90 gives 160x90.
    const QString filter = QStringLiteral("scale=-2:%1").arg(tileHeight);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // "-update 1" writes the one picture under the name as given, never as a numbered pattern.
        arguments << QStringLiteral("-map") << QStringLiteral("%1:v:0").arg(i) << QStringLiteral("-frames:v")
                  << QStringLiteral("1") << QStringLiteral("-an") << QStringLiteral("-sn") << QStringLiteral("-dn")
                  << QStringLiteral("-vf") << filter << QStringLiteral("-q:v") << QStringLiteral("4")
                  << QStringLiteral("-c:v") << QStringLiteral("mjpeg") << QStringLiteral("-f")
                  << QStringLiteral("image2") << QStringLiteral("-update") << QStringLiteral("1")
                  << ffmpegInputPath(filmstripPartPath(requests[i].outputPath));
    }
    return arguments;
}

FfmpegFilmstripFrameExtractor::FfmpegFilmstripFrameExtractor(SubprocessRegistry& registry, QObject* parent)
    : FfmpegFilmstripFrameExtractor(registry, Settings(), parent) {}

FfmpegFilmstripFrameExtractor::FfmpegFilmstripFrameExtractor(SubprocessRegistry& registry, Settings settings,
                                                             QObject* parent)
    : QObject(parent), registry_(registry), settings_(std::move(settings)) {}

QFuture<std::vector<bool>> FfmpegFilmstripFrameExtractor::extractFrames(
    const std::vector<FilmstripFrameRequest>& requests, int tileHeight, FilmstripCancelled cancelled,
    const QString& sourcePath) {
    if (requests.empty()) return QtFuture::makeReadyFuture(std::vector<bool>());
    QStringList tilePaths;
    for (const FilmstripFrameRequest& request : requests) tilePaths << request.outputPath;
    // Paths and arguments are built before any thread is involved and copied into the
    // continuation, so the caller's request list need not outlive this call.
    const QStringList arguments = ffmpegFilmstripArguments(requests, tileHeight, sourcePath);
    const std::size_t count = requests.size();
    // The source is tested on a worker: a slow disk never holds up painting.
    return QtConcurrent::run([sourcePath] { return isRegularSourceFile(sourcePath); })
        .then(this,
              [this, arguments, tilePaths, count, cancelled = std::move(cancelled)](bool regular) {
                  // Both branches return a future, which unwrap flattens. The handlers after it
                  // therefore cover the source test and the batch alike, and still answer with one
                  // false per frame.
                  if (!regular) return allFramesFailed(count);
                  return runBatch(arguments, tilePaths, cancelled);
              })
        .unwrap()
        .onCanceled([count] { return std::vector<bool>(count, false); })
        .onFailed([count] { return std::vector<bool>(count, false); });
}

QFuture<std::vector<bool>> FfmpegFilmstripFrameExtractor::runBatch(const QStringList& arguments,
                                                                   const QStringList& tilePaths,
                                                                   FilmstripCancelled cancelled) {
    QString executable;
    try {
        executable = settings_.programFolder.isEmpty() ? lowPriorityFfmpegExecutable()
                                                       : lowPriorityFfmpegExecutable(settings_.programFolder);
    } catch (const std::exception&) {
        // Without a program to run there is no child to wait for, so the batch ends before a timer
        // is created.
        return allFramesFailed(static_cast<std::size_t>(tilePaths.size()));
    }
    SubprocessStartOptions options;
    options.reportFailure = false;
    options.niceness = settings_.niceness;
    // Launched, not started: the fork and the exit watch happen on the registry's launcher thread,
    // and the UI thread only polls for cancellation.
    SubprocessRegistry::Launched launched = registry_.launch(executable, arguments, SubprocessTag::filmstrip, options);
    // Shared by the timer handler and the completion handlers, which run after this function has
    // returned.
    auto run = std::make_shared<FilmstripBatchRun>();
    run->launchedId = launched.id;
    // The limit counts from the launch, so time spent testing the source is not charged to the
    // batch.
    run->started.start();
    run->poll = new QTimer(this);
    run->poll->setInterval(settings_.pollIntervalMs);
    // The timer may outlast the registry; the handler then skips the kill.
    QPointer<SubprocessRegistry> registry(&registry_);
    QObject::connect(run->poll, &QTimer::timeout, this,
                     [run, registry, cancelled = std::move(cancelled), timeLimitMs = settings_.timeLimitMs] {
                         // The timer keeps ticking until the exit is reported, and this stops a
                         // second kill.
                         if (run->killed) return;
                         // Time is looked at only on a tick, so a kill can come late: with a limit
                         // of 1000 ms and ticks every 300 ms it falls on the fourth, at about 1200
                         // ms.
                         const bool overdue = run->started.elapsed() >= timeLimitMs;
                         if (!overdue && !(cancelled && cancelled())) return;
                         // Set before the kill, so the exit handler finds it whenever the exit
                         // arrives.
                         run->killed = true;
                         if (registry) registry->kill(run->launchedId);
                     });
    run->poll->start();
    const auto stopPolling = [run] {
        // Makes a repeated call harmless. The timer is deleted through the event loop, not on the
        // spot.
        if (!run->poll) return;
        run->poll->stop();
        run->poll->deleteLater();
        run->poll = nullptr;
    };
    // Only a process that ended on its own leaves whole pictures; the exit code itself is not
    // looked at (a failed third frame keeps the first two). Not started (no program, or the
    // application is closing): nothing was written, but a part of an earlier attempt may be.
    return launched.exitCode
        .then(this,
              [run, stopPolling](int exitCode) {
                  stopPolling();
                  // A kill outweighs the exit code: a batch that was killed just as it finished
                  // with code 0 still counts as not ended on its own.
                  return !run->killed && exitCode >= 0;
              })
        .onCanceled(this,
                    [stopPolling] {
                        stopPolling();
                        // Returning a value turns the cancelled future back into a normal one, so
                        // the settling step below still runs over the part files.
                        return false;
                    })
        .onFailed(this,
                  [stopPolling] {
                      stopPolling();
                      return false;
                  })
        .then(QtFuture::Launch::Async,
              [tilePaths](bool endedOnItsOwn) { return settleFilmstripParts(tilePaths, endedOnItsOwn); });
}

}  // namespace orvelle
