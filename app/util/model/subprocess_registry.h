#pragma once

#include <QFuture>
#include <QMap>
#include <QPromise>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "util/model/subprocess_tag.h"

namespace orvelle {

class CrashReporting;
class SubprocessLauncher;

inline constexpr const char* kStartWhileShuttingDownMessage = "Cannot start subprocess while app is shutting down";

struct SubprocessStartOptions {
    QMap<QString, QString> environment;  // added to the application's own environment
    QString workingDirectory;            // the child's current folder when not empty
    bool reportFailure = true;           // report a non-zero exit to crash reporting
    // When not empty, the child's standard output goes straight into this file (created or
    // truncated) instead of a pipe; the file's folder must exist.
    QString standardOutputFile;
    // Above 0: the child runs this much nicer than the application (background work that must
    // not take the machine from the preview).
    int niceness = 0;
    // Above 0: the pipe of the child's standard input holds this many bytes (see makeChildProcess).
    int stdinPipeBytes = 0;
    // 0 or more: the descriptor the child takes as its standard input (see makeChildProcess).
    int stdinFd = -1;
};

// The registry of the child processes of cancellable work (export FFmpeg runs and encoder
// preflights, the telemetry tool, the waveform decoder), each under a SubprocessTag, so that a
// cancel kills one tag's processes and application exit kills them all. A registered child that
// exits with a non-zero code while still registered is reported as a ChildProcessFailure.
//
// Children are started with an argument list (never a shell), each in its own process group, so
// a kill takes the whole tree. The handle returned by start() belongs to the caller, which reads
// its streams and waits for its exit (waitForExitCode); the registry keeps a reference to each
// registered child only until it exits, is killed or is unregistered.
//
// Background work that reads nothing from its child (filmstrip frame grabs) launches it instead:
// the fork, the exit watch and the kill happen on the registry's launcher thread (a fork copies
// the page tables of the whole program and would hold up painting), and the registry records it
// under its tag like any other child.
//
// One instance, created by the application and passed to its users. Lives on the UI thread:
// every call, and every exit notice, runs there. Shutting down is one-way: afterwards starts are
// refused, late starts are killed at once and exits are no longer reported.
class SubprocessRegistry : public QObject {
    Q_OBJECT

public:
    // A pause of `delayMs` milliseconds that ends when the returned future finishes.
    using Delay = std::function<QFuture<void>(int delayMs)>;

    explicit SubprocessRegistry(CrashReporting& crashReporting, QObject* parent = nullptr);
    SubprocessRegistry(CrashReporting& crashReporting, Delay delay, QObject* parent = nullptr);
    ~SubprocessRegistry() override;

    bool isShuttingDown() const { return shuttingDown_; }
    bool isRegistered(const QProcess* process) const;

    // Starts `executable` with `arguments` (stdin, stdout and stderr piped to the caller) and
    // registers it under `tag`. Fails with StateError while shutting down (nothing is started) and
    // with ProcessStartError when the program cannot be started (nothing is registered).
    QFuture<std::shared_ptr<QProcess>> start(const QString& executable, const QStringList& arguments, SubprocessTag tag,
                                             const SubprocessStartOptions& options = {});

    // A child started on the launcher thread, known by its id.
    struct Launched {
        quint64 id = 0;
        // Its exit code once it has ended (minus the signal when killed). Fails with StateError
        // while shutting down and with ProcessStartError when the program cannot be started;
        // nothing is recorded then.
        QFuture<int> exitCode;
    };

    // Starts `executable` on the launcher thread with its standard input and error on the null
    // device and its output in `options.standardOutputFile` (or dropped), and records it under
    // `tag` until it ends. The UI thread never forks for it.
    Launched launch(const QString& executable, const QStringList& arguments, SubprocessTag tag,
                    const SubprocessStartOptions& options = {});
    bool isRegistered(quint64 launchedId) const;
    // Kills a recorded launched child and its group; finishes once it has been reaped.
    QFuture<void> kill(quint64 launchedId);

    // Records an already started child and watches its exit ("register" is a C++ keyword). While
    // shutting down the child is killed at once instead and not recorded.
    void registerProcess(const std::shared_ptr<QProcess>& process, SubprocessTag tag, bool reportFailure = true);

    // Forgets a child without killing it; its later exit reports nothing.
    void unregister(const QProcess* process);

    // Kills a registered child and its process tree; does nothing for one not registered.
    QFuture<void> kill(const QProcess* process);

    // Kills every registered child of `tag` (of any tag when none), one after another.
    QFuture<void> killAll(std::optional<SubprocessTag> tag = std::nullopt);

    // Kills the child's process group and waits until the child has been reaped (at most a few
    // seconds). Never fails.
    QFuture<void> killProcessTree(const std::shared_ptr<QProcess>& process);

    // First call: stop accepting starts, kill all, pause 300 ms, kill all again (children whose
    // start was under way). Later calls: kill all.
    QFuture<void> shutdown();

signals:
    // A child was recorded (also one a kill took before its start was confirmed): lets a test or
    // a bench count what an operation started.
    void processRegistered(const QProcess* process, SubprocessTag tag);
    // A child is about to be forked, emitted on the thread that forks (connect it directly): lets
    // a test see that background work never forks on the UI thread.
    void childForking(SubprocessTag tag);
    // A launched child runs; a launched child's exit code (or start failure) has been settled.
    void launchedChildStarted(quint64 id, SubprocessTag tag);
    void launchedChildEnded(quint64 id);

private:
    struct Entry {
        std::shared_ptr<QProcess> process;
        SubprocessTag tag;
        bool reportFailure;
        QMetaObject::Connection exitWatch;
        QMetaObject::Connection failureWatch;
    };

    struct LaunchedEntry {
        SubprocessTag tag;
        bool reportFailure = true;
        bool recorded = true;  // false once killed through the registry: its exit reports nothing
        std::shared_ptr<QPromise<int>> exit;
    };

    std::optional<Entry> takeEntry(const QProcess* process);
    void onLaunchedExit(quint64 id, int exitCode);
    void onLaunchedFailed(quint64 id, std::exception_ptr error);
    void onLaunchedWatchFailed(quint64 id, const QString& error);
    QFuture<void> killLaunched(std::optional<SubprocessTag> tag);
    void onExit(const QProcess* process);
    void onExitWatchFailed(const QProcess* process);
    QFuture<void> killInTurn(std::shared_ptr<std::vector<std::shared_ptr<QProcess>>> processes, std::size_t index);

    CrashReporting& crashReporting_;
    Delay delay_;
    bool shuttingDown_ = false;
    // The launcher thread reads it before each fork.
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<Entry> entries_;  // in registration order
    std::map<quint64, LaunchedEntry> launched_;
    quint64 nextLaunchId_ = 1;
    std::unique_ptr<SubprocessLauncher> launcher_;  // made on the first launch
};

// The application-exit hook: runs `onShutdown` (when given) and waits for its result, ignoring
// any failure of either, then waits for `registry.shutdown()`.
QFuture<void> shutdownSubprocesses(SubprocessRegistry& registry, const std::function<QFuture<void>()>& onShutdown = {});

}  // namespace orvelle
