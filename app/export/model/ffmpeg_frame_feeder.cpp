/*
 * Decides how much frame data may pile up for FFmpeg's standard input, ends that input, and turns
 * a failed write into an exception with a readable text. closeStdinAndAwaitExit races the
 * process's finished signal against a timer; both share one flag, so whichever comes first settles
 * the promise. Its optional exit code has the form failWhileWritingFrames takes.
 */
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

}  // namespace

int64_t stdinFlushThreshold(int64_t frameBytes) {
    // Sizes above the ceiling skip the doubling, so a huge value cannot overflow. A frame of
    // 8,294,400 bytes gives 16,588,800, one of 1,000,000 gives the 8 MiB floor, and one of 40 MiB
    // gives the 64 MiB ceiling.
    const int64_t twoFrames = frameBytes > kMaxFlushBytes ? kMaxFlushBytes : frameBytes * 2;
    return std::min(std::max(twoFrames, kMinFlushBytes), kMaxFlushBytes);
}

void closeStdinQuietly(QProcess& process) {
    process.closeWriteChannel();
}

QFuture<std::optional<int>> closeStdinAndAwaitExit(const std::shared_ptr<QProcess>& process,
                                                   SubprocessRegistry& registry, int timeoutMs) {
    closeStdinQuietly(*process);
    // A process that has already ended will not emit finished again, so waiting for the signal
    // would only run into the timeout.
    if (process->state() == QProcess::NotRunning) {
        return QtFuture::makeReadyFuture(std::optional<int>(exitCodeOf(*process)));
    }
    auto promise = startedPromise<std::optional<int>>();
    auto answered = std::make_shared<bool>(false);
    // The connection belongs to the process, so it captures a raw pointer; a shared one would let
    // the process keep itself alive.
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
        // The flag is already set here, so a finished signal caused by this kill cannot settle the
        // promise a second time.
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
