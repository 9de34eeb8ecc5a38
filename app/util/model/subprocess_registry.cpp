/*
 * Keeps track of the application's child processes, kills them on request and reports the ones
 * that fail by themselves. Children started directly are held by handle in `entries_`; those given
 * to the launcher thread are known by id in `launched_`, and that thread's notices are posted back
 * here as events. A deliberate kill first takes the entry out, or clears its `recorded` mark, so
 * the exit that follows is not reported as a failure. Shutting down refuses new starts, then kills
 * everything in two rounds with a pause between them.
 */
#include "util/model/subprocess_registry.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPromise>
#include <QTimer>

#include <stdexcept>

#include "core/state_error.h"
#include "core/timer_delay.h"
#include "diagnostics/model/crash_reporting.h"
#include "util/model/child_process.h"
#include "util/model/child_process_failure.h"
#include "util/model/subprocess_launcher.h"

namespace orvelle {

namespace {

// The pause between the two kill rounds of a shutdown.
constexpr int kShutdownPauseMs = 300;
// How long a tree kill waits for the child to be reaped before it answers anyway.
constexpr int kReapWaitMs = 5000;

}  // namespace

SubprocessRegistry::SubprocessRegistry(CrashReporting& crashReporting, QObject* parent)
    : SubprocessRegistry(crashReporting, Delay(), parent) {}

SubprocessRegistry::SubprocessRegistry(CrashReporting& crashReporting, Delay delay, QObject* parent)
    : QObject(parent), crashReporting_(crashReporting), delay_(std::move(delay)) {
    // An empty delay stands for the timer-based one; a delay passed in replaces the pause used by
    // shutdown().
    if (!delay_) {
        delay_ = [this](int delayMs) { return timerDelay(this, delayMs); };
    }
}

SubprocessRegistry::~SubprocessRegistry() {
    // Joins the launcher thread, which kills what it started; its late notices die with us.
    launcher_.reset();
    // Dropping the registry's references kills any child nobody else holds (see makeChildProcess).
    for (Entry& entry : entries_) {
        // A finished signal raised while the handles are dropped would otherwise run onExit on a
        // registry that is already being destroyed.
        QObject::disconnect(entry.exitWatch);
        QObject::disconnect(entry.failureWatch);
    }
}

// Compares addresses only and never looks into the process, so a pointer whose process is gone is
// acceptable.
bool SubprocessRegistry::isRegistered(const QProcess* process) const {
    for (const Entry& entry : entries_) {
        if (entry.process.get() == process) {
            return true;
        }
    }
    return false;
}

// Starts a child whose handle the caller receives once the start is confirmed. A refusal or a
// failed start arrives through the returned future.
QFuture<std::shared_ptr<QProcess>> SubprocessRegistry::start(const QString& executable, const QStringList& arguments,
                                                             SubprocessTag tag, const SubprocessStartOptions& options) {
    using Handle = std::shared_ptr<QProcess>;
    if (shuttingDown_) {
        return QtFuture::makeExceptionalFuture<Handle>(
            std::make_exception_ptr(StateError(kStartWhileShuttingDownMessage)));
    }
    Handle process = makeChildProcess(options.niceness, options.stdinPipeBytes, options.stdinFd);
    process->setProgram(executable);
    process->setArguments(arguments);
    if (!options.environment.isEmpty()) {
        // The given variables are laid over a copy of the application's environment, because
        // setProcessEnvironment replaces all of it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = options.environment.cbegin(); it != options.environment.cend(); ++it) {
            environment.insert(it.key(), it.value());
        }
        process->setProcessEnvironment(environment);
    }
    if (!options.workingDirectory.isEmpty()) {
        process->setWorkingDirectory(options.workingDirectory);
    }
    if (!options.standardOutputFile.isEmpty()) {
        process->setStandardOutputFile(options.standardOutputFile, QIODevice::Truncate);
    }

    // Registered as soon as the program has been forked, before the start is confirmed: a cancel
    // that comes while the start is still under way must find the child and kill it.
    QFuture<void> started = startChildProcess(process);
    // A start that has failed by now leaves the process not running, and it is never registered.
    if (process->state() != QProcess::NotRunning) {
        registerProcess(process, tag, options.reportFailure);
    }
    // The continuation takes the future rather than its value, so it also runs after a failed
    // start and can remove the entry before passing the failure on.
    return started.then(this, [this, process](QFuture<void> outcome) {
        try {
            outcome.waitForFinished();
        } catch (...) {
            takeEntry(process.get());  // it never ran: nothing to kill, nothing to report
            throw;
        }
        return process;
    });
}

// Hands a child to the launcher thread and answers its id with a future for its exit code. The
// standard input settings in `options` are not passed on, since such children read from the null
// device. A refusal carries id 0.
SubprocessRegistry::Launched SubprocessRegistry::launch(const QString& executable, const QStringList& arguments,
                                                        SubprocessTag tag, const SubprocessStartOptions& options) {
    if (shuttingDown_) {
        return {0, QtFuture::makeExceptionalFuture<int>(
                       std::make_exception_ptr(StateError(kStartWhileShuttingDownMessage)))};
    }
    // Created on the first launch, which is why the kill methods check for a missing launcher.
    if (!launcher_) launcher_ = std::make_unique<SubprocessLauncher>();
    const quint64 id = nextLaunchId_++;
    auto exit = std::make_shared<QPromise<int>>();
    exit->start();
    // Entered before the launcher is asked, so a kill or a failure notice finds the id. The `true`
    // is `recorded`: it holds until the child is killed on purpose.
    launched_.emplace(id, LaunchedEntry{tag, options.reportFailure, true, exit});

    LaunchRequest request;
    request.executable = executable;
    request.arguments = arguments;
    for (auto it = options.environment.cbegin(); it != options.environment.cend(); ++it) {
        // Joined as the launcher expects it, which splits at the first '=' again: LANG with value
        // C travels as "LANG=C".
        request.environment << it.key() + QLatin1Char('=') + it.value();
    }
    request.workingDirectory = options.workingDirectory;
    request.standardOutputFile = options.standardOutputFile;
    request.niceness = options.niceness;

    // The callbacks run on the launcher thread; what they tell reaches the registry as events.
    // The registry joins that thread before it goes, so `this` outlives them.
    LaunchCallbacks callbacks;
    // Runs on the launcher thread, so it reads `closed_` and leaves `shuttingDown_` to the
    // registry's thread. It stops a launch that was queued before the shutdown began but is only
    // now carried out.
    callbacks.refusal = [closed = closed_]() -> std::exception_ptr {
        return closed->load() ? std::make_exception_ptr(StateError(kStartWhileShuttingDownMessage)) : nullptr;
    };
    // Emitted on the launcher thread itself, without a hop to the registry's thread, so a directly
    // connected slot runs there too.
    callbacks.forking = [this, tag] { emit childForking(tag); };
    callbacks.started = [this, id, tag] {
        QMetaObject::invokeMethod(
            this,
            [this, id, tag] {
                if (launched_.contains(id)) emit launchedChildStarted(id, tag);
            },
            Qt::QueuedConnection);
    };
    callbacks.failed = [this, id](std::exception_ptr error) {
        QMetaObject::invokeMethod(
            this, [this, id, error] { onLaunchedFailed(id, error); }, Qt::QueuedConnection);
    };
    callbacks.exited = [this, id](int exitCode) {
        QMetaObject::invokeMethod(
            this, [this, id, exitCode] { onLaunchedExit(id, exitCode); }, Qt::QueuedConnection);
    };
    callbacks.watchFailed = [this, id](const QString& error) {
        QMetaObject::invokeMethod(
            this, [this, id, error] { onLaunchedWatchFailed(id, error); }, Qt::QueuedConnection);
    };
    launcher_->start(id, std::move(request), std::move(callbacks));
    return {id, exit->future()};
}

bool SubprocessRegistry::isRegistered(quint64 launchedId) const {
    const auto found = launched_.find(launchedId);
    // False as soon as a kill has been asked for, although the entry stays until the launcher's
    // notice arrives.
    return found != launched_.end() && found->second.recorded;
}

// Leaves the entry in place so the exit notice can still settle the child's future. A second kill
// finds `recorded` cleared and answers at once.
QFuture<void> SubprocessRegistry::kill(quint64 launchedId) {
    const auto found = launched_.find(launchedId);
    if (found == launched_.end() || !found->second.recorded || !launcher_) return QtFuture::makeReadyFuture();
    found->second.recorded = false;
    // The empty continuation moves the completion from the launcher thread to the registry's
    // thread.
    return launcher_->kill({launchedId}).then(this, [] {});
}

// Without a tag every recorded child is taken. The marks are cleared before the kill is posted, so
// none of these exits is reported.
QFuture<void> SubprocessRegistry::killLaunched(std::optional<SubprocessTag> tag) {
    std::vector<quint64> ids;
    for (auto& [id, entry] : launched_) {
        if (!entry.recorded || (tag && entry.tag != *tag)) continue;
        entry.recorded = false;
        ids.push_back(id);
    }
    if (ids.empty() || !launcher_) return QtFuture::makeReadyFuture();
    return launcher_->kill(std::move(ids));
}

// A nonzero exit is still a value for the caller: code 1 is reported, if the child is recorded and
// asks for it, and the future yields 1. A child killed through the registry yields its code with
// no report.
void SubprocessRegistry::onLaunchedExit(quint64 id, int exitCode) {
    const auto found = launched_.find(id);
    if (found == launched_.end()) return;
    const LaunchedEntry entry = std::move(found->second);
    // Erased before the future settles and the signal goes out, so whatever reacts to them finds
    // the id gone and may launch or kill freely.
    launched_.erase(found);
    if (entry.recorded && !shuttingDown_ && exitCode != 0 && entry.reportFailure) {
        crashReporting_.captureFailure(std::make_exception_ptr(ChildProcessFailure()), std::string(),
                                       failureOperationForTag(entry.tag), {}, std::nullopt, exitCode);
    }
    entry.exit->addResult(exitCode);
    entry.exit->finish();
    emit launchedChildEnded(id);
}

// A child that never ran is not reported to crash reporting; the failure reaches only the caller's
// future.
void SubprocessRegistry::onLaunchedFailed(quint64 id, std::exception_ptr error) {
    const auto found = launched_.find(id);
    if (found == launched_.end()) return;
    const LaunchedEntry entry = std::move(found->second);
    launched_.erase(found);
    entry.exit->setException(error);
    entry.exit->finish();
    emit launchedChildEnded(id);
}

// No exit code is known here, so the future fails instead of yielding one, and the report uses the
// general operation whatever the tag.
void SubprocessRegistry::onLaunchedWatchFailed(quint64 id, const QString& error) {
    const auto found = launched_.find(id);
    if (found == launched_.end()) return;
    const LaunchedEntry entry = std::move(found->second);
    launched_.erase(found);
    const auto failure = std::make_exception_ptr(std::runtime_error(error.toStdString()));
    if (entry.recorded && !shuttingDown_ && entry.reportFailure) {
        crashReporting_.captureFailure(failure, std::string(), FailureOperation::childOther);
    }
    entry.exit->setException(failure);
    entry.exit->finish();
    emit launchedChildEnded(id);
}

// Adds a running child to the table, or updates its tag and reporting choice if it is already
// there; connecting a second time would only duplicate the watches.
void SubprocessRegistry::registerProcess(const std::shared_ptr<QProcess>& process, SubprocessTag tag,
                                         bool reportFailure) {
    // A child that arrives once shutdown has begun is killed at once and not recorded.
    if (shuttingDown_) {
        killProcessTree(process);
        return;
    }
    for (Entry& entry : entries_) {
        if (entry.process == process) {
            entry.tag = tag;
            entry.reportFailure = reportFailure;
            return;
        }
    }
    // The handlers capture the bare address: a shared handle stored in the process's own
    // connection would keep the process alive.
    const QProcess* key = process.get();
    Entry entry{process, tag, reportFailure, {}, {}};
    entry.exitWatch = connect(process.get(), &QProcess::finished, this, [this, key] { onExit(key); });
    entry.failureWatch =
        connect(process.get(), &QProcess::errorOccurred, this, [this, key](QProcess::ProcessError error) {
            // Other errors are left alone; a crash, for example, is followed by finished and
            // handled in onExit.
            if (error == QProcess::UnknownError) {
                onExitWatchFailed(key);
            }
        });
    entries_.push_back(std::move(entry));
    emit processRegistered(key, tag);
    // Needs the entry in the table already, since onExit looks it up; no further finished signal
    // will come for this child.
    if (process->state() == QProcess::NotRunning) {
        onExit(key);  // it ended before it was registered: its exit code is already known
    }
}

// Removes an entry and its watches in one step. Exit, failed watch, kill and unregister all go
// through here, so the first to take an entry decides what happens, and the later ones get nothing
// and stop.
std::optional<SubprocessRegistry::Entry> SubprocessRegistry::takeEntry(const QProcess* process) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->process.get() == process) {
            Entry entry = std::move(*it);
            entries_.erase(it);
            QObject::disconnect(entry.exitWatch);
            QObject::disconnect(entry.failureWatch);
            return entry;
        }
    }
    return std::nullopt;
}

void SubprocessRegistry::onExit(const QProcess* process) {
    const std::optional<Entry> entry = takeEntry(process);
    if (!entry) {
        return;
    }
    const int exitCode = exitCodeOf(*entry->process);
    // The entry is gone by now in any case; only an unexpected nonzero exit that the starter
    // wanted reported goes further.
    if (shuttingDown_ || exitCode == 0 || !entry->reportFailure) {
        return;
    }
    crashReporting_.captureFailure(std::make_exception_ptr(ChildProcessFailure()), std::string(),
                                   failureOperationForTag(entry->tag), {}, std::nullopt, exitCode);
}

void SubprocessRegistry::onExitWatchFailed(const QProcess* process) {
    const std::optional<Entry> entry = takeEntry(process);
    if (!entry || shuttingDown_ || !entry->reportFailure) {
        return;
    }
    crashReporting_.captureFailure(
        std::make_exception_ptr(std::runtime_error(entry->process->errorString().toStdString())), std::string(),
        FailureOperation::childOther);
}

// Stops watching without killing: the child runs on while someone else holds its handle, and its
// exit is not reported.
void SubprocessRegistry::unregister(const QProcess* process) {
    takeEntry(process);
}

QFuture<void> SubprocessRegistry::kill(const QProcess* process) {
    // Taken before the kill, so the exit it causes does not reach onExit as a failure.
    const std::optional<Entry> entry = takeEntry(process);
    if (!entry) {
        return QtFuture::makeReadyFuture();
    }
    return killProcessTree(entry->process);
}

QFuture<void> SubprocessRegistry::killAll(std::optional<SubprocessTag> tag) {
    // Copied because killing removes entries from `entries_` on the way. Children registered after
    // this point are not part of the round.
    auto snapshot = std::make_shared<std::vector<std::shared_ptr<QProcess>>>();
    for (const Entry& entry : entries_) {
        if (!tag || entry.tag == *tag) {
            snapshot->push_back(entry.process);
        }
    }
    // The launched children of the tag are killed on their thread meanwhile.
    QFuture<void> launched = killLaunched(tag);
    // The launched children's kill is already under way, so the two kinds overlap; the answer
    // comes when both are done.
    return killInTurn(std::move(snapshot), 0).then(this, [launched] { return launched; }).unwrap();
}

// Kills one process after another, each step waiting for the previous child to be reaped or given
// up on. With two processes it runs for index 0 and 1, and the call with 2 ends the chain. A child
// still waiting for its turn stays registered; if it ends by itself meanwhile, its step has
// nothing to wait for.
QFuture<void> SubprocessRegistry::killInTurn(std::shared_ptr<std::vector<std::shared_ptr<QProcess>>> processes,
                                             std::size_t index) {
    if (index >= processes->size()) {
        return QtFuture::makeReadyFuture();
    }
    const std::shared_ptr<QProcess> process = (*processes)[index];
    takeEntry(process.get());
    return killProcessTree(process)
        .then(this, [this, processes, index] { return killInTurn(processes, index + 1); })
        .unwrap();
}

// Kills the child's process group and answers without blocking. A null or already ended process is
// answered at once, as no finished signal would follow.
QFuture<void> SubprocessRegistry::killProcessTree(const std::shared_ptr<QProcess>& process) {
    if (!process || process->state() == QProcess::NotRunning) {
        return QtFuture::makeReadyFuture();
    }
    killProcessGroup(process->processId());

    // Answered once the child is reaped, or after kReapWaitMs; keeps the handle alive until then.
    struct Reap {
        QPromise<void> promise;
        std::shared_ptr<QProcess> process;
        bool done = false;
    };
    auto reap = std::make_shared<Reap>();
    reap->promise.start();
    reap->process = process;
    // Both the finished signal and the timer call this, and a promise may be finished only once,
    // so the later call does nothing.
    auto settle = [reap] {
        if (reap->done) {
            return;
        }
        reap->done = true;
        reap->promise.finish();
        // The process's connection holds this state, which holds the process; letting go here
        // breaks the cycle after a timeout too.
        reap->process.reset();
    };
    QFuture<void> future = reap->promise.future();
    connect(process.get(), &QProcess::finished, this, settle, Qt::SingleShotConnection);
    QTimer::singleShot(kReapWaitMs, this, settle);
    return future;
}

QFuture<void> SubprocessRegistry::shutdown() {
    // A repeated call skips the pause and the second round, and only kills what is still there.
    if (shuttingDown_) {
        return killAll();
    }
    // Both flags are set before the first round, so no new child can slip in behind it: one is for
    // this thread, the other for the launcher's refusal check.
    shuttingDown_ = true;
    closed_->store(true);
    return killAll()
        .then(this, [this] { return delay_(kShutdownPauseMs); })
        .unwrap()
        .then(this, [this] { return killAll(); })
        .unwrap();
}

// Runs the hook first and shuts the registry down when it has ended, however it ends. The ready
// future is the default, so a missing hook or one that throws leads straight to the shutdown.
QFuture<void> shutdownSubprocesses(SubprocessRegistry& registry, const std::function<QFuture<void>()>& onShutdown) {
    QFuture<void> hook = QtFuture::makeReadyFuture();
    if (onShutdown) {
        try {
            hook = onShutdown();
        } catch (...) {
            // The hook's failure must not keep the registry from shutting down.
        }
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // The registry may be gone by the time the hook ends; there is then nothing left to shut down
    // and the result simply finishes.
    QPointer<SubprocessRegistry> target(&registry);
    auto proceed = [target, promise] {
        if (!target) {
            promise->finish();
            return;
        }
        target->shutdown().then(target.data(), [promise] { promise->finish(); });
    };
    if (hook.isFinished()) {
        proceed();
        return result;
    }
    // A watcher also signals a hook that failed or was cancelled, where a plain continuation on
    // its value would be skipped and the shutdown with it.
    auto* watcher = new QFutureWatcher<void>(&registry);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &registry, [watcher, proceed] {
        watcher->deleteLater();
        proceed();
    });
    // Set only after the signal is connected, so the end of the hook cannot be missed.
    watcher->setFuture(hook);
    return result;
}

}  // namespace orvelle
