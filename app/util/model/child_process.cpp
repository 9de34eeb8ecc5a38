/*
 * Starts child processes, waits for them and turns their end or failed start into futures.
 * makeChildProcess prepares the process, startChildProcess reports whether it runs, and
 * waitForExitCode follows it to its end; runChildProcess chains the three. The process travels as
 * a shared pointer whose deleter kills a child that is still running, so whoever needs the child
 * alive must hold a reference.
 */
#include "util/model/child_process.h"

#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvelle {

// The process gets no QObject parent, so the shared pointer's deleter alone decides when it goes.
// The parent's pid is taken here, before the fork, for the child to compare with.
std::shared_ptr<QProcess> makeChildProcess(int niceness, int stdinPipeBytes, int stdinFd) {
    auto* process = new QProcess();
    const pid_t parentPid = ::getpid();
    process->setChildProcessModifier([parentPid, niceness, stdinPipeBytes, stdinFd] {
        // Runs in the child between fork and exec: async-signal-safe calls only.
        ::setpgid(0, 0);
        // Replaces whatever is on standard input by now. A negative descriptor leaves it alone.
        if (stdinFd >= 0 && ::dup2(stdinFd, STDIN_FILENO) < 0) {
            ::_exit(127);
        }
        if (niceness > 0) {
            // Relative to the program's own niceness (started nice, the program's children stay
            // nicer than it); the kernel caps the value at 19.
            ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + niceness);
        }
        // Comes after dup2, so a pipe passed as `stdinFd` is the one that grows.
        if (stdinPipeBytes > 0) {
            // The pipe is one object for both ends: growing it here grows what the parent writes
            // into. Not a pipe (input from a file), or a size past the system's limit: it stays.
            ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, stdinPipeBytes);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child already has another parent and would run on unattended.
        if (::getppid() != parentPid) {
            ::_exit(127);  // the parent died before the death signal was armed
        }
    });
    return std::shared_ptr<QProcess>(process, [](QProcess* owned) {
        // The whole group is killed here, because destroying a QProcess would end only the child
        // itself and not what the child started.
        if (owned->state() != QProcess::NotRunning) {
            killProcessGroup(owned->processId());
        }
        owned->deleteLater();
    });
}

void killProcessGroup(qint64 pid) {
    // kill treats 0 as the caller's own process group, so a process that never got a pid must stop
    // here.
    if (pid <= 0) {
        return;
    }
    ::kill(static_cast<pid_t>(-pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

int exitCodeOf(const QProcess& process) {
    if (process.exitStatus() == QProcess::CrashExit) {
        // After a crash QProcess keeps the signal number as the exit code on Unix, so SIGKILL
        // gives -9. Without a number the answer is -1, which keeps a crash from looking like
        // success.
        return process.exitCode() > 0 ? -process.exitCode() : -1;
    }
    return process.exitCode();
}

QFuture<int> waitForExitCode(const std::shared_ptr<QProcess>& process) {
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    // The finished signal is not repeated, so a child that has already ended is answered here. A
    // process not started yet is also NotRunning, so call this only after the start.
    if (process->state() == QProcess::NotRunning) {
        promise->addResult(exitCodeOf(*process));
        promise->finish();
        return future;
    }
    // The slot holds a raw pointer because a shared one stored in the process's own connection
    // would keep the process alive. The caller has to hold the process until the future finishes.
    QObject::connect(
        process.get(), &QProcess::finished, process.get(),
        [promise, raw = process.get()] {
            promise->addResult(exitCodeOf(*raw));
            promise->finish();
        },
        Qt::SingleShotConnection);
    return future;
}

ProcessStartError startFailureOf(const QProcess& process) {
    const QString program = process.program();
    const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    const QFileInfo info(found);
    // Stays ENOEXEC when the program exists and may be executed but still did not start.
    int errorNumber = ENOEXEC;
    if (found.isEmpty() || !info.exists()) {
        errorNumber = ENOENT;
    } else if (info.isDir() || !info.isExecutable()) {
        // Folders are tested separately because they usually carry execute bits too.
        errorNumber = EACCES;
    }
    return ProcessStartError("Failed to start " + program.toStdString() + ": " + process.errorString().toStdString(),
                             errorNumber);
}

QFuture<void> startChildProcess(const std::shared_ptr<QProcess>& process) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The two watches hold the process until one of them fires and drops both.
    auto watches = std::make_shared<std::array<QMetaObject::Connection, 2>>();
    auto dropWatches = [watches] {
        QObject::disconnect((*watches)[0]);
        QObject::disconnect((*watches)[1]);
    };
    (*watches)[0] = QObject::connect(process.get(), &QProcess::started, process.get(), [process, promise, dropWatches] {
        dropWatches();
        promise->finish();
    });
    (*watches)[1] = QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                                     [process, promise, dropWatches](QProcess::ProcessError error) {
                                         // Crashes and read or write errors use this signal as
                                         // well. They say nothing about the start, so the watches
                                         // stay.
                                         if (error != QProcess::FailedToStart) {
                                             return;
                                         }
                                         dropWatches();
                                         promise->setException(std::make_exception_ptr(startFailureOf(*process)));
                                         promise->finish();
                                     });
    QFuture<void> future = promise->future();
    // Both watches are connected before the start, so neither outcome can be missed.
    process->start();
    return future;
}

QFuture<ChildProcessResult> runChildProcess(const QString& program, const QStringList& arguments,
                                            const QString& workingDirectory, int niceness) {
    const std::shared_ptr<QProcess> process = makeChildProcess(niceness);
    process->setProgram(program);
    process->setArguments(arguments);
    if (!workingDirectory.isEmpty()) {
        process->setWorkingDirectory(workingDirectory);
    }
    // Waiting begins only once the child runs, and unwrap flattens the nested future. A failed
    // start skips both continuations and reaches the caller as the exception. The captured pointer
    // keeps the process, with its buffered output, until both streams are read.
    return startChildProcess(process)
        .then(process.get(), [process] { return waitForExitCode(process); })
        .unwrap()
        .then([process](int exitCode) {
            return ChildProcessResult{exitCode, process->readAllStandardOutput(), process->readAllStandardError()};
        });
}

}  // namespace orvelle
