#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace orvelle {

// What the launcher thread starts: the program, its arguments and the settings of
// SubprocessStartOptions that a child without a reader can use.
struct LaunchRequest {
    QString executable;
    QStringList arguments;
    QStringList environment;  // "NAME=value" entries added to the application's own environment
    QString workingDirectory;
    QString standardOutputFile;  // empty: the output is dropped
    int niceness = 0;
};

// What the launcher tells its owner about one child; each runs on the launcher thread.
struct LaunchCallbacks {
    // Asked right before the fork: an error refuses the start (the owner is shutting down) and
    // goes to `failed`.
    std::function<std::exception_ptr()> refusal;
    // The thread that forks is about to fork (lets tests see which thread that is).
    std::function<void()> forking;
    // The child runs.
    std::function<void()> started;
    // The child never ran: refused (a StateError) or not startable (a ProcessStartError).
    std::function<void(std::exception_ptr)> failed;
    // The child ended; its exit code, or minus the signal that ended it.
    std::function<void(int exitCode)> exited;
    // The wait for its exit failed.
    std::function<void(const QString& error)> watchFailed;
};

// One long-lived thread that forks, watches and kills the children of background work, so a
// fork (which copies the whole process's page tables) never holds up the UI thread. Children
// get no reader: their standard input and error are the null device, their output goes to a
// file or the null device. They die with the thread (PR_SET_PDEATHSIG), so destroying the
// launcher stops every child it started.
//
// Only SubprocessRegistry uses it (the registry stays the one place that knows every child); its
// calls can come from any thread and are carried out on the launcher thread in their order.
class SubprocessLauncher {
public:
    SubprocessLauncher();
    ~SubprocessLauncher();
    SubprocessLauncher(const SubprocessLauncher&) = delete;
    SubprocessLauncher& operator=(const SubprocessLauncher&) = delete;

    QThread* thread() const;

    // Starts child `id` on the launcher thread.
    void start(quint64 id, LaunchRequest request, LaunchCallbacks callbacks);

    // Kills the process groups of those children still running and finishes once each has been
    // reaped (at most a few seconds). Children not started yet when the kill is carried out are
    // not affected, but a start asked for before this kill always runs first.
    QFuture<void> kill(std::vector<quint64> ids);

private:
    struct Host;
    std::unique_ptr<QThread> thread_;
    Host* host_ = nullptr;  // lives on thread_, deleted there
};

}  // namespace orvelle
