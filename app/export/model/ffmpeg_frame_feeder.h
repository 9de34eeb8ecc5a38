#pragma once

#include <QByteArray>
#include <QFuture>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

// Feeding raw overlay frames into an FFmpeg process's standard input (the frames themselves go
// through SplicedFrameInput): how much may be pending before the feeder waits for the pipe, how a
// write fails, and how the input is closed. UI thread (the process's thread).

namespace orvelle {

class SubprocessRegistry;

// Writing to FFmpeg's standard input failed: the pipe was closed (FFmpeg ended) or broke.
class StdinWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How many bytes may wait in the stdin buffer before the feeder waits for them to drain: two
// frames, at least 8 MiB and at most 64 MiB, so small frames go in batches of many.
int64_t stdinFlushThreshold(int64_t frameBytes);

// Closes the process's standard input, ignoring every error.
void closeStdinQuietly(QProcess& process);

// Closes standard input and waits at most `timeoutMs` for the process to exit: its exit code, or
// none when it had to be killed (with its process group, through `registry`) after the wait.
QFuture<std::optional<int>> closeStdinAndAwaitExit(const std::shared_ptr<QProcess>& process,
                                                   SubprocessRegistry& registry, int timeoutMs = 2000);

// The failure of a run whose frames could not all be written and whose FFmpeg then failed (or did
// not exit): `label` + " failed while writing overlay frames (" + ("FFmpeg exited " + code, or
// "FFmpeg did not exit after closing stdin") + "): " + `error`, then a line break and the
// stderrTail when there is one. Throws it as std::runtime_error.
[[noreturn]] void failWhileWritingFrames(const QString& label, const QString& error, std::optional<int> exitCode,
                                         const QString& stderrText);

}  // namespace orvelle
