/*
 * Runs child processes on a thread of their own and reports back through callbacks. The public
 * methods only post work to a host object that lives on that thread, so its table of children is
 * touched there alone and needs no lock. A child enters the table just before it starts and leaves
 * it when it fails to start, ends or can no longer be watched, whichever comes first. Destruction
 * posts one last, blocking piece of work that kills what is left, then joins the thread.
 */
#include "util/model/subprocess_launcher.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <unordered_map>

#include "util/model/child_process.h"

namespace orvelle {

namespace {

// How long a kill waits for its children to be reaped before it answers anyway.
constexpr int kLauncherReapWaitMs = 5000;
// How long tearing the launcher down waits for one killed child.
constexpr int kLauncherTeardownReapMs = 1000;

}  // namespace

// The launcher thread's side: every child's QProcess lives here, and so does everything done
// with it.
struct SubprocessLauncher::Host : QObject {
    // Handlers move the whole Child out of the table before they erase it, so the handle outlasts
    // the callback that is told about it.
    struct Child {
        std::shared_ptr<QProcess> process;
        LaunchCallbacks callbacks;
    };
    std::unordered_map<quint64, Child> children;

    void startNow(quint64 id, const LaunchRequest& request, LaunchCallbacks callbacks) {
        // The request has waited in the thread's queue, so the owner is asked once more here. A
        // refused child never enters the table and `forking` is not called for it.
        if (std::exception_ptr refused = callbacks.refusal ? callbacks.refusal() : nullptr) {
            if (callbacks.failed) callbacks.failed(refused);
            return;
        }
        std::shared_ptr<QProcess> process = makeChildProcess(request.niceness);
        process->setProgram(request.executable);
        process->setArguments(request.arguments);
        if (!request.environment.isEmpty()) {
            // setProcessEnvironment replaces the whole environment, so the additions go on top of
            // a copy of the application's own.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const QString& entry : request.environment) {
                // Splits at the first '=', so a value may hold more of them: "OPTS=a=b" sets OPTS
                // to "a=b".
                const qsizetype equals = entry.indexOf(QLatin1Char('='));
                environment.insert(entry.left(equals), entry.mid(equals + 1));
            }
            process->setProcessEnvironment(environment);
        }
        if (!request.workingDirectory.isEmpty()) process->setWorkingDirectory(request.workingDirectory);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->setStandardOutputFile(
            request.standardOutputFile.isEmpty() ? QProcess::nullDevice() : request.standardOutputFile,
            QIODevice::Truncate);

        QProcess* raw = process.get();
        // Only a failed start and an unknown error end the entry here. After a crash QProcess also
        // emits finished, so that case is left to the finished handler, which has the exit code to
        // pass on.
        connect(raw, &QProcess::errorOccurred, this, [this, id, raw](QProcess::ProcessError error) {
            const auto found = children.find(id);
            if (found == children.end() || found->second.process.get() != raw) return;
            if (error == QProcess::FailedToStart) {
                Child child = std::move(found->second);
                children.erase(found);
                if (child.callbacks.failed) child.callbacks.failed(std::make_exception_ptr(startFailureOf(*raw)));
            } else if (error == QProcess::UnknownError) {
                Child child = std::move(found->second);
                children.erase(found);
                if (child.callbacks.watchFailed) child.callbacks.watchFailed(raw->errorString());
            }
        });
        connect(raw, &QProcess::started, this, [this, id, raw] {
            const auto found = children.find(id);
            if (found == children.end() || found->second.process.get() != raw) return;
            if (found->second.callbacks.started) found->second.callbacks.started();
        });
        connect(raw, &QProcess::finished, this, [this, id, raw] {
            const auto found = children.find(id);
            if (found == children.end() || found->second.process.get() != raw) return;
            Child child = std::move(found->second);
            children.erase(found);
            if (child.callbacks.exited) child.callbacks.exited(exitCodeOf(*raw));
        });
        if (callbacks.forking) callbacks.forking();
        // Must come before start(), which can report a failure before it returns: the handlers
        // ignore an id that is not in the table, and the owner would hear nothing.
        children.emplace(id, Child{process, std::move(callbacks)});
        process->start();
    }

    // Kills first and waits without blocking the thread. With ids 3, 4 and 9, where 9 is unknown,
    // two children are counted; the second finished signal brings `pending` to 0 and settles the
    // promise.
    void killNow(const std::vector<quint64>& ids, const std::shared_ptr<QPromise<void>>& promise) {
        struct Wait {
            std::shared_ptr<QPromise<void>> promise;
            std::vector<std::shared_ptr<QProcess>> held;
            int pending = 0;
            bool done = false;
            void settle() {
                // The countdown and the timer can both get here; the promise is finished by the
                // first.
                if (done) return;
                done = true;
                // Each process's connection holds this Wait, which holds the process; clearing the
                // list breaks that cycle even when the timer settles first.
                held.clear();
                promise->finish();
            }
        };
        auto wait = std::make_shared<Wait>();
        wait->promise = promise;
        for (quint64 id : ids) {
            const auto found = children.find(id);
            if (found == children.end()) continue;
            const std::shared_ptr<QProcess>& process = found->second.process;
            // A process that is not running emits no further finished signal, so counting it would
            // hold the answer back until the timer.
            if (process->state() == QProcess::NotRunning) continue;
            killProcessGroup(process->processId());
            wait->held.push_back(process);
            ++wait->pending;
            connect(
                process.get(), &QProcess::finished, this,
                [wait] {
                    if (--wait->pending == 0) wait->settle();
                },
                Qt::SingleShotConnection);
        }
        if (wait->pending == 0) {
            wait->settle();
            return;
        }
        QTimer::singleShot(kLauncherReapWaitMs, this, [wait] { wait->settle(); });
    }

    // Runs last on the launcher thread: no child outlives it.
    void tearDown() {
        for (auto& [id, child] : children) {
            QProcess* process = child.process.get();
            // Must come before the wait: waitForFinished emits finished, and the handler would
            // erase from `children` while this loop walks it. It also means the owner is not told
            // of these exits.
            disconnect(process, nullptr, this, nullptr);
            if (process->state() == QProcess::NotRunning) continue;
            killProcessGroup(process->processId());
            // The limit applies to each child in turn, so three that refuse to end can take three
            // seconds.
            process->waitForFinished(kLauncherTeardownReapMs);
        }
        children.clear();
    }
};

SubprocessLauncher::SubprocessLauncher() : thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("orvelle-launcher"));
    host_ = new Host();
    host_->moveToThread(thread_.get());
    thread_->start();
}

// Blocks until the launcher thread has torn the host down, so it must not run on that thread,
// where it would deadlock. Starts and kills posted earlier are carried out first.
SubprocessLauncher::~SubprocessLauncher() {
    QMetaObject::invokeMethod(
        host_,
        [host = host_] {
            host->tearDown();
            delete host;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

QThread* SubprocessLauncher::thread() const {
    return thread_.get();
}

// Posted even when called from the launcher thread itself, which keeps starts and kills in the
// order they were asked for.
void SubprocessLauncher::start(quint64 id, LaunchRequest request, LaunchCallbacks callbacks) {
    QMetaObject::invokeMethod(
        host_,
        [host = host_, id, request = std::move(request), callbacks = std::move(callbacks)]() mutable {
            host->startNow(id, request, std::move(callbacks));
        },
        Qt::QueuedConnection);
}

QFuture<void> SubprocessLauncher::kill(std::vector<quint64> ids) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QMetaObject::invokeMethod(
        host_, [host = host_, ids = std::move(ids), promise] { host->killNow(ids, promise); }, Qt::QueuedConnection);
    return future;
}

}  // namespace orvelle
