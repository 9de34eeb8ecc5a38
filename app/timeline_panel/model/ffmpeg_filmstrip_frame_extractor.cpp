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

QFuture<std::vector<bool>> allFramesFailed(std::size_t count) {
    return QtFuture::makeReadyFuture(std::vector<bool>(count, false));
}

// One running batch: its process, the timer that polls for cancellation and the time limit.
struct FilmstripBatchRun {
    std::shared_ptr<QProcess> process;
    QTimer* poll = nullptr;
    QElapsedTimer started;
    bool killed = false;
};

}  // namespace

QStringList ffmpegFilmstripArguments(const std::vector<FilmstripFrameRequest>& requests, int tileHeight,
                                     const QString& sourcePath) {
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-nostdin"), QStringLiteral("-y")};
    const QString input = ffmpegInputPath(sourcePath);
    for (const FilmstripFrameRequest& request : requests) {
        arguments << QStringLiteral("-ss") << QString::number(request.seekMs / 1000.0, 'f', 6) << QStringLiteral("-i")
                  << input;
    }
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
    const QStringList arguments = ffmpegFilmstripArguments(requests, tileHeight, sourcePath);
    const std::size_t count = requests.size();
    // The source is tested on a worker: a slow disk never holds up painting.
    return QtConcurrent::run([sourcePath] { return isRegularSourceFile(sourcePath); })
        .then(this,
              [this, arguments, tilePaths, count, cancelled = std::move(cancelled)](bool regular) {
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
        return allFramesFailed(static_cast<std::size_t>(tilePaths.size()));
    }
    SubprocessStartOptions options;
    options.reportFailure = false;
    options.niceness = settings_.niceness;
    auto run = std::make_shared<FilmstripBatchRun>();
    QPointer<SubprocessRegistry> registry(&registry_);
    const int timeLimitMs = settings_.timeLimitMs;
    const int pollIntervalMs = settings_.pollIntervalMs;
    return registry_.start(executable, arguments, SubprocessTag::filmstrip, options)
        .then(this,
              [run, registry, cancelled = std::move(cancelled), timeLimitMs,
               pollIntervalMs](const std::shared_ptr<QProcess>& process) {
                  run->process = process;
                  run->started.start();
                  // Only errors are logged; reading them keeps the pipes from filling.
                  QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
                                   [raw = process.get()] { raw->readAllStandardOutput(); });
                  QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
                                   [raw = process.get()] { raw->readAllStandardError(); });
                  run->poll = new QTimer(process.get());
                  run->poll->setInterval(pollIntervalMs);
                  QObject::connect(run->poll, &QTimer::timeout, process.get(), [run, registry, cancelled, timeLimitMs] {
                      if (run->killed) return;
                      const bool overdue = run->started.elapsed() >= timeLimitMs;
                      if (!overdue && !(cancelled && cancelled())) return;
                      run->killed = true;
                      if (registry) registry->kill(run->process.get());
                  });
                  run->poll->start();
                  return waitForExitCode(process);
              })
        .unwrap()
        .then(this,
              [run, tilePaths](int exitCode) {
                  if (run->poll) run->poll->stop();
                  // Only a process that ended on its own leaves whole pictures; the exit code
                  // itself is not looked at (a failed third frame keeps the first two).
                  const bool endedOnItsOwn = !run->killed && exitCode >= 0;
                  return QtConcurrent::run(
                      [tilePaths, endedOnItsOwn] { return settleFilmstripParts(tilePaths, endedOnItsOwn); });
              })
        .unwrap()
        .onCanceled([tilePaths] { return settleFilmstripParts(tilePaths, false); })
        .onFailed([tilePaths] {
            // Not started (no program, or the application is closing): nothing was written, but a
            // part of an earlier attempt may be.
            return settleFilmstripParts(tilePaths, false);
        });
}

}  // namespace orvelle
