#include "util/model/child_process.h"

#include <QPromise>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace orvelle {

std::shared_ptr<QProcess> makeChildProcess() {
    // A write to a child that has exited must be an error the caller sees, not the end of the app.
    ::signal(SIGPIPE, SIG_IGN);
    auto* process = new QProcess();
    const pid_t parentPid = ::getpid();
    process->setChildProcessModifier([parentPid] {
        // Runs in the child between fork and exec: async-signal-safe calls only.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parentPid) {
            ::_exit(127);  // the parent died before the death signal was armed
        }
    });
    return std::shared_ptr<QProcess>(process, [](QProcess* owned) {
        if (owned->state() != QProcess::NotRunning) {
            killProcessGroup(owned->processId());
        }
        owned->deleteLater();
    });
}

void killProcessGroup(qint64 pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(static_cast<pid_t>(-pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

int exitCodeOf(const QProcess& process) {
    if (process.exitStatus() == QProcess::CrashExit) {
        return process.exitCode() > 0 ? -process.exitCode() : -1;
    }
    return process.exitCode();
}

QFuture<int> waitForExitCode(const std::shared_ptr<QProcess>& process) {
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    if (process->state() == QProcess::NotRunning) {
        promise->addResult(exitCodeOf(*process));
        promise->finish();
        return future;
    }
    QObject::connect(process.get(), &QProcess::finished, process.get(),
                     [promise, raw = process.get()] {
                         promise->addResult(exitCodeOf(*raw));
                         promise->finish();
                     },
                     Qt::SingleShotConnection);
    return future;
}

}  // namespace orvelle
