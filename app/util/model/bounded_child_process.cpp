/*
 * Runs one child process as a chain of futures: start it, register it if a registry was given, arm
 * the time limit, wait for the exit, then build the result. Both public functions lead into
 * runBoundedChild. The collectors and the timeout flag sit in one shared BoundedRun, which the
 * slots fill and the last step reads.
 */
#include "util/model/bounded_child_process.h"

#include <QPointer>
#include <QTimer>

#include <memory>

#include "util/model/child_process.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

// What the collecting slots and the time limit share; lives as long as the continuations.
struct BoundedRun {
    // Each stream has the full limit to itself, so a flood of errors takes no room from the
    // output.
    explicit BoundedRun(qsizetype maxChars) : output(maxChars), error(maxChars) {}
    BoundedTextCollector output;
    BoundedTextCollector error;
    bool timedOut = false;
};

QFuture<BoundedChildResult> runBoundedChild(SubprocessRegistry* registry, SubprocessTag tag, const QString& program,
                                            const QStringList& arguments, std::chrono::milliseconds timeLimit,
                                            qsizetype maxChars) {
    const std::shared_ptr<QProcess> process = makeChildProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    auto run = std::make_shared<BoundedRun>(maxChars);
    // Read as the data comes, so the pipes never hold more than one chunk of a chatty child.
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
                     [run, raw = process.get()] { run->output.append(raw->readAllStandardOutput()); });
    // The slots hold a raw pointer: a shared one, kept by the process's own connection, would keep
    // the process alive for good.
    QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
                     [run, raw = process.get()] { run->error.append(raw->readAllStandardError()); });
    return startChildProcess(process)
        .then(process.get(),
              [process, run, timeLimit, registry = QPointer<SubprocessRegistry>(registry), tag] {
                  // The start is asynchronous and the registry may be destroyed meanwhile; the
                  // QPointer is then null and the child runs on unregistered.
                  if (registry) {
                      registry->registerProcess(process, tag, false);
                  }
                  // A child of the process object, so it goes when that does.
                  auto* timer = new QTimer(process.get());
                  timer->setSingleShot(true);
                  QObject::connect(timer, &QTimer::timeout, process.get(), [run, raw = process.get()] {
                      // A child that has already ended is not marked as timed out, and no signal
                      // is sent for it.
                      if (raw->state() != QProcess::NotRunning) {
                          run->timedOut = true;
                          killProcessGroup(raw->processId());
                      }
                  });
                  timer->start(timeLimit);
                  return waitForExitCode(process);
              })
        .unwrap()
        .then(process.get(), [process, run](int exitCode) {
            // Picks up what was still buffered at the exit; the collectors' limits apply here too.
            run->output.append(process->readAllStandardOutput());
            run->error.append(process->readAllStandardError());
            return BoundedChildResult{exitCode, run->timedOut, run->output.text(), run->error.text()};
        });
}

}  // namespace

QFuture<BoundedChildResult> runBoundedChildProcess(const QString& program, const QStringList& arguments,
                                                   std::chrono::milliseconds timeLimit, qsizetype maxChars) {
    // Without a registry the tag is never read.
    return runBoundedChild(nullptr, SubprocessTag::media, program, arguments, timeLimit, maxChars);
}

QFuture<BoundedChildResult> runBoundedChildProcess(SubprocessRegistry& registry, SubprocessTag tag,
                                                   const QString& program, const QStringList& arguments,
                                                   std::chrono::milliseconds timeLimit, qsizetype maxChars) {
    return runBoundedChild(&registry, tag, program, arguments, timeLimit, maxChars);
}

}  // namespace orvelle
