#include "util/model/subprocess_registry.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPromise>
#include <QTimer>


#include "core/state_error.h"
#include "core/timer_delay.h"
#include "diagnostics/model/crash_reporting.h"
#include "util/model/child_process.h"
#include "util/model/child_process_failure.h"

namespace orvelle {

namespace {

constexpr int kShutdownPauseMs = 300;
// How long a tree kill waits for the child to be reaped before it answers anyway.
constexpr int kReapWaitMs = 5000;

}  // namespace

SubprocessRegistry::SubprocessRegistry(CrashReporting& crashReporting, QObject* parent)
    : SubprocessRegistry(crashReporting, Delay(), parent) {}

SubprocessRegistry::SubprocessRegistry(CrashReporting& crashReporting, Delay delay, QObject* parent)
    : QObject(parent), crashReporting_(crashReporting), delay_(std::move(delay)) {
    if (!delay_) {
        delay_ = [this](int delayMs) { return timerDelay(this, delayMs); };
    }
}

SubprocessRegistry::~SubprocessRegistry() {
    // Dropping the registry's references kills any child nobody else holds (see makeChildProcess).
    for (Entry& entry : entries_) {
        QObject::disconnect(entry.exitWatch);
        QObject::disconnect(entry.failureWatch);
    }
}

bool SubprocessRegistry::isRegistered(const QProcess* process) const {
    for (const Entry& entry : entries_) {
        if (entry.process.get() == process) {
            return true;
        }
    }
    return false;
}

QFuture<std::shared_ptr<QProcess>> SubprocessRegistry::start(const QString& executable, const QStringList& arguments,
                                                             SubprocessTag tag, const SubprocessStartOptions& options) {
    using Handle = std::shared_ptr<QProcess>;
    if (shuttingDown_) {
        return QtFuture::makeExceptionalFuture<Handle>(
            std::make_exception_ptr(StateError(kStartWhileShuttingDownMessage)));
    }
    Handle process = makeChildProcess(options.niceness);
    process->setProgram(executable);
    process->setArguments(arguments);
    if (!options.environment.isEmpty()) {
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
    if (process->state() != QProcess::NotRunning) {
        registerProcess(process, tag, options.reportFailure);
    }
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

void SubprocessRegistry::registerProcess(const std::shared_ptr<QProcess>& process, SubprocessTag tag,
                                         bool reportFailure) {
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
    const QProcess* key = process.get();
    Entry entry{process, tag, reportFailure, {}, {}};
    entry.exitWatch = connect(process.get(), &QProcess::finished, this, [this, key] { onExit(key); });
    entry.failureWatch =
        connect(process.get(), &QProcess::errorOccurred, this, [this, key](QProcess::ProcessError error) {
            if (error == QProcess::UnknownError) {
                onExitWatchFailed(key);
            }
        });
    entries_.push_back(std::move(entry));
    emit processRegistered(key, tag);
    if (process->state() == QProcess::NotRunning) {
        onExit(key);  // it ended before it was registered: its exit code is already known
    }
}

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

void SubprocessRegistry::unregister(const QProcess* process) { takeEntry(process); }

QFuture<void> SubprocessRegistry::kill(const QProcess* process) {
    const std::optional<Entry> entry = takeEntry(process);
    if (!entry) {
        return QtFuture::makeReadyFuture();
    }
    return killProcessTree(entry->process);
}

QFuture<void> SubprocessRegistry::killAll(std::optional<SubprocessTag> tag) {
    auto snapshot = std::make_shared<std::vector<std::shared_ptr<QProcess>>>();
    for (const Entry& entry : entries_) {
        if (!tag || entry.tag == *tag) {
            snapshot->push_back(entry.process);
        }
    }
    return killInTurn(std::move(snapshot), 0);
}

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
    auto settle = [reap] {
        if (reap->done) {
            return;
        }
        reap->done = true;
        reap->promise.finish();
        reap->process.reset();
    };
    QFuture<void> future = reap->promise.future();
    connect(process.get(), &QProcess::finished, this, settle, Qt::SingleShotConnection);
    QTimer::singleShot(kReapWaitMs, this, settle);
    return future;
}

QFuture<void> SubprocessRegistry::shutdown() {
    if (shuttingDown_) {
        return killAll();
    }
    shuttingDown_ = true;
    return killAll()
        .then(this, [this] { return delay_(kShutdownPauseMs); })
        .unwrap()
        .then(this, [this] { return killAll(); })
        .unwrap();
}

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
    auto* watcher = new QFutureWatcher<void>(&registry);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &registry, [watcher, proceed] {
        watcher->deleteLater();
        proceed();
    });
    watcher->setFuture(hook);
    return result;
}

}  // namespace orvelle
