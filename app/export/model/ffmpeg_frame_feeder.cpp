#include "export/model/ffmpeg_frame_feeder.h"

#include <QPointer>
#include <QTimer>

#include <vector>

#include "core/clamp.h"
#include "export/model/export_failures.h"
#include "export/model/ffmpeg_stderr.h"
#include "util/model/child_process.h"
#include "util/model/started_promise.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

constexpr int64_t kMinFlushBytes = 8LL * 1024 * 1024;
constexpr int64_t kMaxFlushBytes = 64LL * 1024 * 1024;

// One wait for a drained stdin; answered once, whichever signal comes first.
struct FlushWait {
    std::shared_ptr<QPromise<void>> promise = startedPromise<void>();
    std::vector<QMetaObject::Connection> watches;
    bool answered = false;

    void answer(const QString& failure = QString()) {
        if (answered) {
            return;
        }
        answered = true;
        for (const QMetaObject::Connection& watch : watches) {
            QObject::disconnect(watch);
        }
        if (failure.isEmpty()) {
            promise->finish();
        } else {
            finishWithFailure(*promise, std::make_exception_ptr(StdinWriteError(failure.toStdString())));
        }
    }
};

QString writeFailureText(const QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return QStringLiteral("FFmpeg closed its input: the process has exited");
    }
    return QStringLiteral("Could not write to FFmpeg's input: ") + process.errorString();
}

}  // namespace

int64_t stdinFlushThreshold(int64_t frameBytes) {
    const int64_t twoFrames = frameBytes > kMaxFlushBytes ? kMaxFlushBytes : frameBytes * 2;
    return std::min(std::max(twoFrames, kMinFlushBytes), kMaxFlushBytes);
}

QFuture<void> flushStdin(const std::shared_ptr<QProcess>& process) {
    if (process->state() != QProcess::Running) {
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(StdinWriteError(writeFailureText(*process).toStdString())));
    }
    if (process->bytesToWrite() == 0) {
        return QtFuture::makeReadyFuture();
    }
    auto wait = std::make_shared<FlushWait>();
    QFuture<void> drained = wait->promise->future();
    QProcess* raw = process.get();
    wait->watches.push_back(QObject::connect(raw, &QProcess::bytesWritten, raw, [wait, raw] {
        if (raw->bytesToWrite() == 0) {
            wait->answer();
        }
    }));
    wait->watches.push_back(QObject::connect(raw, &QProcess::errorOccurred, raw, [wait, raw](QProcess::ProcessError) {
        wait->answer(writeFailureText(*raw));
    }));
    wait->watches.push_back(
        QObject::connect(raw, &QProcess::finished, raw, [wait, raw] { wait->answer(writeFailureText(*raw)); }));
    // The process object going away (a kill's clean-up) ends the wait too.
    wait->watches.push_back(QObject::connect(raw, &QObject::destroyed, [wait] {
        wait->answer(QStringLiteral("FFmpeg closed its input: the process is gone"));
    }));
    return drained;
}

QFuture<int64_t> writeOverlayFrame(int64_t pendingBytes, const QByteArray& frame, int64_t flushThreshold,
                                   const std::shared_ptr<QProcess>& process) {
    if (process->state() != QProcess::Running || process->write(frame) != frame.size()) {
        return QtFuture::makeExceptionalFuture<int64_t>(
            std::make_exception_ptr(StdinWriteError(writeFailureText(*process).toStdString())));
    }
    const int64_t pending = pendingBytes + frame.size();
    if (pending < flushThreshold) {
        return QtFuture::makeReadyFuture(pending);
    }
    return flushStdin(process).then([] { return int64_t{0}; });
}

void closeStdinQuietly(QProcess& process) {
    process.closeWriteChannel();
}

QFuture<std::optional<int>> closeStdinAndAwaitExit(const std::shared_ptr<QProcess>& process,
                                                   SubprocessRegistry& registry, int timeoutMs) {
    closeStdinQuietly(*process);
    if (process->state() == QProcess::NotRunning) {
        return QtFuture::makeReadyFuture(std::optional<int>(exitCodeOf(*process)));
    }
    auto promise = startedPromise<std::optional<int>>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(
        process.get(), &QProcess::finished, process.get(),
        [promise, answered, raw = process.get()] {
            if (!*answered) {
                *answered = true;
                finishWith(*promise, std::optional<int>(exitCodeOf(*raw)));
            }
        },
        Qt::SingleShotConnection);
    QTimer::singleShot(timeoutMs, &registry, [promise, answered, process, registry = QPointer(&registry)] {
        if (*answered) {
            return;
        }
        *answered = true;
        if (registry) {
            registry->killProcessTree(process);
        } else {
            killProcessGroup(process->processId());
        }
        finishWith(*promise, std::optional<int>());
    });
    return promise->future();
}

void failWhileWritingFrames(const QString& label, const QString& error, std::optional<int> exitCode,
                            const QString& stderrText) {
    // A full disk is said plainly, as for every other step, not as a log cut short.
    throwIfFfmpegDiskFull(exitCode.value_or(-1), stderrText);
    const QString exitText = exitCode ? QStringLiteral("FFmpeg exited %1").arg(*exitCode)
                                      : QStringLiteral("FFmpeg did not exit after closing stdin");
    const QString tail = stderrTail(stderrText);
    QString detail = error;
    if (!tail.isEmpty()) {
        detail += QLatin1Char('\n') + tail;
    }
    throw std::runtime_error(
        (label + QStringLiteral(" failed while writing overlay frames (") + exitText + QStringLiteral("): ") + detail)
            .toStdString());
}

}  // namespace orvelle
