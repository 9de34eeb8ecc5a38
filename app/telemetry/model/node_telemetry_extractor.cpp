/*
 * Runs the telemetry script under Node as a child process and turns its output into files, text,
 * JSON or datasets. runToFile is the base: it starts the process through the registry, collects
 * error text, handles cancellation and time limit, and ends its future exactly once. extractToFile
 * and exportRawTelemetry build on it, writing to a partial file that publishToolOutput moves into
 * place only after exit code 0. extractJsonText, extractJson and extract each add one step to the
 * one before. Later steps run on pool threads, while process handling stays with the registry's
 * thread.
 */
#include "telemetry/model/node_telemetry_extractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <utility>

#include <fcntl.h>

#include "core/atomic_file_write.h"
#include "core/file_descriptor.h"
#include "core/json_text.h"
#include "core/path_names.h"
#include "diagnostics/model/failure_errors.h"
#include "telemetry/model/telemetry_failures.h"
#include "telemetry/model/telemetry_tool_locations.h"
#include "util/model/bounded_text_collector.h"
#include "util/model/child_process.h"
#include "util/model/ffmpeg_search.h"
#include "util/model/future_outcome.h"
#include "util/model/subprocess_registry.h"
#include "util/model/started_promise.h"

namespace orvelle {

namespace {

// Shared by the callbacks of one run, which outlive the call that created it.
struct RunState {
    // Bounded, so a tool that writes errors endlessly cannot fill memory.
    BoundedTextCollector errorOutput{kTelemetryErrorOutputLimit};
    std::function<void()> removeCancelCallback;
    // Tells a kill by the time limit from an exit of the tool's own.
    bool timedOut = false;
};

// A sibling of `target` for the tool to fill; moved over the target only when complete.
QString partialFileFor(const QString& target) {
    return temporarySiblingPath(target);
}

// Checks a finished run's output and moves it into place durably (synced, renamed, folder
// synced); removes it on any failure.
void publishToolOutput(const QString& partialPath, const QString& targetPath, const std::function<void()>& onMissing,
                       const std::function<void()>& onEmpty) {
    // Both callbacks must throw: the function goes on after them and relies on the exception to
    // stop it. The partial file is removed first, so nothing is left behind when they do.
    const QFileInfo output(partialPath);
    if (!output.isFile()) {
        removeQuietly(partialPath);
        onMissing();
    }
    if (output.size() == 0) {
        removeQuietly(partialPath);
        onEmpty();
    }
    try {
        // The content is synced before the rename. In the other order a crash could leave the
        // target name on a file whose data never reached the disk.
        FileDescriptor finished(partialPath, O_RDONLY);
        finished.sync();
        finished.close();
        renameFile(partialPath, targetPath);
    } catch (...) {
        removeQuietly(partialPath);
        throw;
    }
    try {
        syncFolder(QFileInfo(targetPath).absolutePath());
    } catch (const FileSystemError&) {
        // The output is in place; an unsynced folder only weakens crash safety.
    }
}

template <typename T>
QFuture<T> nodeTelemetryExtractorFailedFuture(std::exception_ptr error) {
    return QtFuture::makeExceptionalFuture<T>(std::move(error));
}

}  // namespace

// The registry is not owned. An empty folder selects the default program folder.
NodeTelemetryExtractor::NodeTelemetryExtractor(SubprocessRegistry& registry, QString programFolder)
    : registry_(registry),
      programFolder_(programFolder.isEmpty() ? defaultProgramFolder() : std::move(programFolder)) {}

// Looks everything up anew for each run. It can throw, so callers turn the exception into a failed
// future.
NodeTelemetryExtractor::Tool NodeTelemetryExtractor::locateTool() const {
    Tool tool;
    tool.script = resolveCliScript(programFolder_);
    tool.node = resolveNodeBinary(programFolder_);
    // Without an ffmpeg the variable is left unset and the tool is started all the same.
    if (const std::optional<QString> ffmpeg = resolveFfmpegPath(programFolder_)) {
        tool.options.environment.insert(QStringLiteral("FFMPEG_BINARY_PATH"), *ffmpeg);
    }
    tool.options.workingDirectory = QFileInfo(tool.script).absolutePath();
    return tool;
}

// The future gives the exit code and error text, or fails with WorkCancelled, TimeoutError or the
// start error. A non-zero exit code is a normal result here, so each caller has to check it.
QFuture<TelemetryToolRun> NodeTelemetryExtractor::runToFile(const QString& node, const QStringList& arguments,
                                                            const QString& outputPath,
                                                            const WorkCancellation& cancellation,
                                                            const TelemetryToolRunOptions& options) {
    // Checked before anything is created, so a run cancelled early leaves no folder and no
    // process.
    if (cancellation.isCancelled()) {
        return nodeTelemetryExtractorFailedFuture<TelemetryToolRun>(std::make_exception_ptr(WorkCancelled()));
    }
    // The null device is a place to send output, never a file of ours to delete.
    const QString ownedOutput = outputPath == QProcess::nullDevice() ? QString() : outputPath;
    if (!ownedOutput.isEmpty()) {
        QDir().mkpath(QFileInfo(ownedOutput).absolutePath());
    }

    SubprocessStartOptions startOptions;
    startOptions.environment = options.environment;
    startOptions.workingDirectory = options.workingDirectory;
    startOptions.reportFailure = false;  // a failed run is reported, classified, by its caller
    startOptions.standardOutputFile = outputPath;

    // Callbacks can run after the registry is gone. The guarded pointer then reads as null, where
    // the reference would dangle.
    QPointer<SubprocessRegistry> registry(&registry_);
    auto promise = startedPromise<TelemetryToolRun>();
    QFuture<TelemetryToolRun> result = promise->future();

    whenFutureEnds<std::shared_ptr<QProcess>>(
        registry_.start(node, arguments, SubprocessTag::telemetry, startOptions), &registry_,
        [registry, promise, cancellation, ownedOutput,
         timeLimitMs = options.timeLimitMs](QFuture<std::shared_ptr<QProcess>> started) {
            std::shared_ptr<QProcess> process;
            // A failed start must still finish the promise, or the caller would wait for ever.
            try {
                process = takeFutureValue(started);
            } catch (...) {
                if (cancellation.isCancelled()) {
                    removeQuietly(ownedOutput);
                }
                promise->setException(std::current_exception());
                promise->finish();
                return;
            }
            auto state = std::make_shared<RunState>();
            QProcess* raw = process.get();
            // The connection holds the raw pointer, since a shared one stored in the process's own
            // connection would keep the process alive for good. With `raw` as context it ends with
            // the process.
            QObject::connect(raw, &QProcess::readyReadStandardError, raw,
                             [state, raw] { state->errorOutput.append(raw->readAllStandardError()); });

            // Kills the tree from the registry's thread, whichever thread cancels.
            std::weak_ptr<QProcess> weakProcess = process;
            // Holds the process weakly, so a cancellation token that lives on does not keep a
            // finished process.
            auto killProcess = [registry, weakProcess] {
                if (!registry) {
                    return;
                }
                // Runs at once when already on the registry's thread and is queued otherwise.
                // Registry and process are checked again inside, because either may have gone
                // while the call waited.
                QMetaObject::invokeMethod(registry, [registry, weakProcess] {
                    if (const auto alive = weakProcess.lock(); alive && registry) {
                        registry->kill(alive.get());
                    }
                });
            };
            state->removeCancelCallback = cancellation.onCancel(killProcess);
            if (timeLimitMs) {
                // With the process as context, the timer is dropped if the process is destroyed
                // first. The flag is set before the kill, so the exit handler sees it and reports
                // a timeout.
                QTimer::singleShot(*timeLimitMs, raw, [state, killProcess] {
                    state->timedOut = true;
                    killProcess();
                });
            }

            // This callback holds the shared pointer, which keeps the process alive until its exit
            // has been handled.
            whenFutureEnds<int>(
                waitForExitCode(process), raw,
                [registry, promise, cancellation, ownedOutput, state, process](QFuture<int> exited) {
                    // Fetches error text that arrived after the last read signal; the end of the
                    // output often holds the actual message.
                    state->errorOutput.append(process->readAllStandardError());
                    // From here on a cancel must not try to kill a run that has ended.
                    if (state->removeCancelCallback) {
                        state->removeCancelCallback();
                    }
                    if (registry) {
                        registry->unregister(process.get());
                    }
                    // The order decides what is reported, since a killed process has an exit code
                    // too. A run that was cancelled and also ran out of time counts as cancelled;
                    // the exit code matters only when neither happened.
                    if (cancellation.isCancelled()) {
                        removeQuietly(ownedOutput);
                        promise->setException(std::make_exception_ptr(WorkCancelled()));
                    } else if (state->timedOut) {
                        promise->setException(std::make_exception_ptr(
                            TimeoutError("The telemetry tool ran past its time limit and was stopped.")));
                    } else {
                        // Reading the exit code can rethrow. The exception goes into the promise,
                        // so finish() below is reached on every path.
                        try {
                            promise->addResult(TelemetryToolRun{takeFutureValue(exited), state->errorOutput.text()});
                        } catch (...) {
                            promise->setException(std::current_exception());
                        }
                    }
                    promise->finish();
                });
        });
    return result;
}

// The tool writes its JSON to standard output, which goes straight into the partial file. The
// target is untouched until the run has succeeded, so an earlier result survives a failed one.
QFuture<void> NodeTelemetryExtractor::extractToFile(const QString& videoPath, const QString& outputPath,
                                                    const WorkCancellation& cancellation) {
    if (cancellation.isCancelled()) {
        return nodeTelemetryExtractorFailedFuture<void>(std::make_exception_ptr(WorkCancelled()));
    }
    Tool tool;
    try {
        tool = locateTool();
    } catch (...) {
        return nodeTelemetryExtractorFailedFuture<void>(std::current_exception());
    }
    const QString partialPath = partialFileFor(outputPath);
    // The continuation takes the future and not its value, so it also runs after a failure and can
    // remove the partial file.
    return runToFile(tool.node, {tool.script, videoPath}, partialPath, cancellation, tool.options)
        .then(QtFuture::Launch::Async, [partialPath, outputPath](QFuture<TelemetryToolRun> finished) {
            TelemetryToolRun run;
            try {
                run = takeFutureValue(finished);
            } catch (...) {
                removeQuietly(partialPath);
                throw;
            }
            if (run.exitCode != 0) {
                removeQuietly(partialPath);
                // The error text and exit code are turned into a classified failure, which
                // runToFile's start options leave to this caller.
                std::rethrow_exception(telemetryFailureFromProcessResult(run.errorOutput, run.exitCode));
            }
            const auto invalidOutput = [] {
                throw TelemetryProcessFailure(FailureReason::invalidOutput, FailureStage::serialize, std::nullopt, 0);
            };
            // A run that ends with code 0 but leaves no file or an empty one counts as invalid
            // output in both cases.
            publishToolOutput(partialPath, outputPath, invalidOutput, invalidOutput);
        });
}

QFuture<void> NodeTelemetryExtractor::extractToFileUncancellable(const QString& videoPath, const QString& outputPath) {
    return extractToFile(videoPath, outputPath, WorkCancellation());
}

QFuture<QString> NodeTelemetryExtractor::extractJsonText(const QString& videoPath) {
    // Shared with the continuation, because the folder is deleted together with its last owner and
    // must outlast the run.
    auto folder = std::make_shared<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("orvelle_telemetry_XXXXXX")));
    if (!folder->isValid()) {
        return nodeTelemetryExtractorFailedFuture<QString>(std::make_exception_ptr(
            FileSystemError(folder->errorString().toStdString(), QDir::tempPath().toStdString())));
    }
    const QString output = folder->filePath(QStringLiteral("extract.json"));
    return extractToFileUncancellable(videoPath, output)
        .then(QtFuture::Launch::Async, [folder, output](QFuture<void> finished) {
            // The folder goes now, whether the run succeeded or not.
            const auto removeFolder = qScopeGuard([&folder] { folder->remove(); });
            // Rethrows a failed run before the file is opened, so the caller gets the tool's error
            // and not a missing-file error.
            takeFutureValue(finished);
            QFile file(output);
            if (!file.open(QIODevice::ReadOnly)) {
                throw FileSystemError(file.errorString().toStdString(), output.toStdString());
            }
            return QString::fromUtf8(file.readAll()).trimmed();
        });
}

QFuture<Json> NodeTelemetryExtractor::extractJson(const QString& videoPath) {
    // Takes the value, so after a failed run this step is skipped and the earlier exception passes
    // through.
    return extractJsonText(videoPath).then(QtFuture::Launch::Async, [](const QString& text) {
        Json document = parseJsonText(text.toStdString());
        if (!document.is_object()) {
            throw TelemetryProcessFailure(FailureReason::invalidOutput, FailureStage::decode);
        }
        // The tool can exit with code 0 and still report a failure in its JSON. Only a boolean
        // true counts: {"error": true} throws, while a document whose "error" is a text or false
        // is returned as it is.
        const Json& error = document.contains("error") ? document["error"] : Json();
        if (error.is_boolean() && error.get<bool>()) {
            std::rethrow_exception(telemetryFailureFromJson(document, std::nullopt));
        }
        return document;
    });
}

QFuture<std::shared_ptr<const TelemetryDataset>> NodeTelemetryExtractor::extract(const QString& videoPath) {
    // Whatever fromJson returns is the result, including null, so callers must check the dataset
    // even when the future succeeded.
    return extractJson(videoPath).then(QtFuture::Launch::Async,
                                       [](const Json& document) { return TelemetryDataset::fromJson(document); });
}

// Here the tool writes the file itself, to the path given as its last argument, and its standard
// output is discarded. runToFile therefore knows nothing of the partial file, and each failure
// path below has to remove it.
QFuture<void> NodeTelemetryExtractor::exportRawTelemetry(const QString& outputPath, const QString& videoPath,
                                                         const WorkCancellation& cancellation) {
    Tool tool;
    try {
        tool = locateTool();
    } catch (...) {
        return nodeTelemetryExtractorFailedFuture<void>(std::current_exception());
    }
    // Only this export sets a time limit; plain extraction runs until it ends or is cancelled.
    tool.options.timeLimitMs = rawExportTimeLimitMs_;
    const QString partialPath = partialFileFor(outputPath);
    const QStringList arguments{tool.script, QStringLiteral("--export-raw"), videoPath, partialPath};
    return runToFile(tool.node, arguments, QProcess::nullDevice(), cancellation, tool.options)
        .then(QtFuture::Launch::Async, [partialPath, outputPath](QFuture<TelemetryToolRun> finished) {
            TelemetryToolRun run;
            try {
                // A start failure is caught first, to put the export's own wording before it while
                // keeping the system error code. The general handler would otherwise take it
                // unchanged.
                run = takeFutureValue(finished);
            } catch (const ProcessStartError& error) {
                removeQuietly(partialPath);
                throw ProcessStartError(kRawExportStartFailedPrefix + std::string(error.what()) + ".", error.osError());
            } catch (...) {
                removeQuietly(partialPath);
                throw;
            }
            if (run.exitCode != 0) {
                removeQuietly(partialPath);
                // The tool's own error text is preferred. If it is blank, the message is the fixed
                // prefix and the exit code, for example the prefix followed by 3.
                const QString message = run.errorOutput.trimmed();
                throw std::runtime_error(message.isEmpty() ? kRawExportExitPrefix + std::to_string(run.exitCode)
                                                           : message.toStdString());
            }
            // Unlike extraction, a missing and an empty file get different messages here.
            publishToolOutput(
                partialPath, outputPath, [] { throw std::runtime_error(kRawExportNoOutputMessage); },
                [] { throw std::runtime_error(kRawExportEmptyOutputMessage); });
        });
}

}  // namespace orvelle
