/*
 * Runs FFmpeg as a child process for one export step and reports the outcome through a future. A
 * step checks for cancellation, starts the process through the registry, reads its output while it
 * runs, then unregisters it and judges the exit. The continuations run in the registry's thread
 * and share one StepRun, which holds the process and its error text.
 */
#include "export/model/export_process.h"

#include <exception>
#include <utility>
#include <vector>

#include "export/model/export_failures.h"
#include "export/model/ffmpeg_stderr.h"
#include "util/model/child_process.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

QFuture<std::shared_ptr<QProcess>> startExportProcess(SubprocessRegistry& registry, const QString& executable,
                                                      const QStringList& arguments, bool reportFailure,
                                                      int stdinPipeBytes, int niceness, int stdinFd) {
    SubprocessStartOptions options;
    options.reportFailure = reportFailure;
    options.stdinPipeBytes = stdinPipeBytes;
    options.stdinFd = stdinFd;
    options.niceness = niceness;
    return registry.start(executable, arguments, SubprocessTag::export_, options);
}

QFuture<void> runExportFfmpegStep(const ExportStepContext& context, const QString& ffmpegPath,
                                  const QStringList& arguments, FailFfmpegExit failExit,
                                  std::function<void(const std::shared_ptr<QProcess>&)> onStarted) {
    try {
        // A cancel before the start is returned in the future, so the caller has one place to
        // handle it.
        context.throwIfCanceled();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    struct StepRun {
        std::shared_ptr<QProcess> process;
        StderrTail errors;
        std::vector<QMetaObject::Connection> watches;
    };
    auto run = std::make_shared<StepRun>();
    SubprocessRegistry* registry = context.registry;
    return startExportProcess(*registry, ffmpegPath, arguments)
        .then(registry,
              [run, onStarted = std::move(onStarted)](std::shared_ptr<QProcess> process) {
                  run->process = process;
                  QProcess* raw = process.get();
                  // The handler takes raw pointers: a shared StepRun here would form a cycle,
                  // since it owns the process that owns the connection.
                  run->watches.push_back(
                      QObject::connect(raw, &QProcess::readyReadStandardError, raw,
                                       [out = run.get(), raw] { out->errors.append(raw->readAllStandardError()); }));
                  // Read and dropped, as QProcess would otherwise keep the unread output in
                  // memory.
                  run->watches.push_back(QObject::connect(raw, &QProcess::readyReadStandardOutput, raw,
                                                          [raw] { raw->readAllStandardOutput(); }));
                  if (onStarted) {
                      onStarted(process);
                  }
                  return waitForExitCode(process);
              })
        .unwrap()
        .then(registry, [run, context, failExit = std::move(failExit)](int exitCode) {
            QProcess* raw = run->process.get();
            // Picks up what arrived after the last signal, so the text judged below includes the
            // final messages.
            run->errors.append(raw->readAllStandardError());
            for (const QMetaObject::Connection& watch : run->watches) {
                QObject::disconnect(watch);
            }
            context.registry->unregister(raw);
            // Checked before the exit code, so a process stopped by a cancel is not reported as an
            // FFmpeg failure.
            context.throwIfCanceled();
            // Exit code 0 can still fail the step when the error text shows a full disk.
            if (exitCode != 0 || ffmpegMetFullDisk(exitCode, run->errors.text())) {
                failExit(exitCode, run->errors.text());
            }
        });
}

}  // namespace orvelle
