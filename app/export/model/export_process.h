#pragma once

#include <QFuture>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "export/model/export_step_context.h"

namespace orvelle {

class SubprocessRegistry;

// Starts one FFmpeg run of an export (encode, transition, concatenation, audio mix or mux, or an
// encoder preflight) under the export tag, so that cancelling the export kills it. A non-zero
// exit is reported as a child-process failure unless `reportFailure` is false. `stdinPipeBytes`
// above 0: the pipe it is fed through holds that much (kFramePipeBytes for a run fed frames).
// `niceness` above 0: it runs that much nicer than the program (work in the background).
// `stdinFd` 0 or more: the child's standard input instead of QProcess's pipe (see makeChildProcess).
QFuture<std::shared_ptr<QProcess>> startExportProcess(SubprocessRegistry& registry, const QString& executable,
                                                      const QStringList& arguments, bool reportFailure = true,
                                                      int stdinPipeBytes = 0, int niceness = 0, int stdinFd = -1);

// The input pipe of an FFmpeg run fed raw frames: 1 MiB, the most a process may set unprivileged
// by default (a 1080p overlay frame then goes in about five writes, not seventy-five).
inline constexpr int kFramePipeBytes = 1 << 20;

// Throws the failure of an export FFmpeg step that exited with `exitCode` (non-zero, or 0 when its
// error output says the disk is full), given its collected error output.
using FailFfmpegExit = std::function<void(int exitCode, const QString& errorOutput)>;

// One FFmpeg run of an export that takes nothing on its input (an audio mix or mux, a crossfade,
// the concatenation), started with startExportProcess. Its error output is collected as
// StderrTail keeps it and its standard output drained; once it has exited it leaves the registry,
// the export's cancel check runs (a cancel, which kills the run, wins over its exit code) and a
// non-zero exit, or an exit 0 whose error output says the disk is full, goes to `failExit`.
// `onStarted`, when given, gets the running process (to kill it alone). The cancel check also runs
// before the start: a cancelled export starts nothing.
QFuture<void> runExportFfmpegStep(const ExportStepContext& context, const QString& ffmpegPath,
                                  const QStringList& arguments, FailFfmpegExit failExit,
                                  std::function<void(const std::shared_ptr<QProcess>&)> onStarted = {});

}  // namespace orvelle
