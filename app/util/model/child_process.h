#pragma once

#include <QByteArray>
#include <QFuture>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

#include "diagnostics/model/failure_errors.h"

namespace orvelle {

// A QProcess for a child that lives in its own process group and is killed by the kernel when
// the thread that starts it ends (PR_SET_PDEATHSIG). Start it from a thread that outlives the
// child: the UI thread, or the worker thread that also waits for it.
//
// The object is deleted with deleteLater(), so the last reference may be dropped inside one of
// its own signals; a child still running at that point is killed together with its group.
// The program ignores SIGPIPE from its start, so a write to a child that has exited fails with an
// error the caller sees. A `niceness` above 0 lowers the child's scheduling priority by that much.
// A `stdinPipeBytes` above 0 grows the pipe of the child's standard input to that size (as far as
// the system allows): a child fed megabytes a frame then takes each in a few writes, where the
// default 64 KiB pipe costs the feeding thread a wake-up and a write for every 64 KiB.
// A `stdinFd` of 0 or more is a descriptor (the read end of a pipe the caller feeds itself) that
// the child takes as its standard input in place of QProcess's own pipe; the caller closes its copy
// once the child has started.
std::shared_ptr<QProcess> makeChildProcess(int niceness = 0, int stdinPipeBytes = 0, int stdinFd = -1);

// Sends SIGKILL to the group led by `pid` and to `pid` itself (the child may not have made its
// group yet). Does nothing for a pid of 0 or less. Only call it for a child not yet reaped, so the
// pid cannot have been reused.
void killProcessGroup(qint64 pid);

// The exit code of a finished child: its status, or minus the signal number that ended it.
int exitCodeOf(const QProcess& process);

// The exit code of a started child, once it has finished (at once when it already has).
QFuture<int> waitForExitCode(const std::shared_ptr<QProcess>& process);

// The error of a child that failed to start, with the errno that best explains it (QProcess
// keeps only a text): ENOENT for a program that is not there, EACCES for one that cannot be run.
ProcessStartError startFailureOf(const QProcess& process);

// Starts `process`; finishes once it runs, or fails with ProcessStartError. Holds the process
// until then.
QFuture<void> startChildProcess(const std::shared_ptr<QProcess>& process);

struct ChildProcessResult {
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a child that is not registered (look-ups, listings) to its end and collects both output
// streams, `niceness` lower in priority than the program (as makeChildProcess). Fails with
// ProcessStartError when it cannot be started.
QFuture<ChildProcessResult> runChildProcess(const QString& program, const QStringList& arguments,
                                            const QString& workingDirectory = QString(), int niceness = 0);

}  // namespace orvelle
