/*
 * Keeps the state of the saved-project library and runs its work through futures whose
 * continuations come back to this object. Saves pass through a queue drained by one chain of
 * saveNext calls, each write starting the next when it ends. Opening and deleting wait for that
 * chain to go idle, so they do not run against a file still being written. They and the saves
 * first take the project's hold, and the holds of projects left behind are dropped when the chain
 * is idle. Failures end up in the error text and, for saves, in a per-project record as well.
 */
#include "project/model/project_library_state.h"

#include <QFuture>

#include <algorithm>
#include <exception>

#include "core/failure_text.h"
#include "core/work_cancelled.h"
#include "diagnostics/model/crash_reporting.h"
#include "util/model/started_promise.h"

namespace orvelle {

namespace {

void sortNewestFirst(std::vector<SavedProjectInfo>& projects) {
    std::stable_sort(projects.begin(), projects.end(),
                     [](const SavedProjectInfo& a, const SavedProjectInfo& b) { return a.updatedAt > b.updatedAt; });
}

}  // namespace

ProjectLibraryState::ProjectLibraryState(CrashReporting& crashReporting, MapCacheRegistry& mapCache, QString root,
                                         QObject* parent)
    : QObject(parent), crashReporting_(crashReporting), repository_(std::move(root), crashReporting, mapCache) {}

void ProjectLibraryState::notify() {
    if (!isDisposed_) {
        emit changed();
    }
}

// Sets the error text without notifying, so the caller has to notify afterwards. saveNext also
// copies this text into saveFailures_, which means it must be set before that step.
void ProjectLibraryState::reportFailure(std::exception_ptr failure, FailureOperation operation) {
    crashReporting_.captureFailure(failure, std::string(), operation);
    errorText_ = failureText(failure);
}

std::optional<QString> ProjectLibraryState::saveFailure(const std::string& projectId) const {
    const auto found = saveFailures_.find(projectId);
    return found == saveFailures_.end() ? std::nullopt : std::optional<QString>(found->second);
}

QFuture<std::optional<SavedProjectInfo>> ProjectLibraryState::saveProject(Project::Ptr project,
                                                                          ProjectSaveOptions options) {
    if (isDisposed_ || !project) {
        return QtFuture::makeReadyFuture(std::optional<SavedProjectInfo>());
    }
    auto waiter = startedPromise<std::optional<SavedProjectInfo>>();
    QueuedProjectSave request;
    request.project = std::move(project);
    request.includeTelemetry = options.includeTelemetry;
    // GPS follows the main telemetry flag unless the caller set it: true with GPS unset writes
    // both, true with GPS set to false writes just the main telemetry.
    request.includeGpsTelemetry = options.includeGpsTelemetry.value_or(options.includeTelemetry);
    request.telemetryDatasets = std::move(options.telemetryDatasets);
    request.waiters.push_back(waiter);
    queue_.enqueue(std::move(request));
    startSaveWorkerIfIdle();
    return waiter->future();
}

QFuture<void> ProjectLibraryState::flushQueuedSaves() {
    startSaveWorkerIfIdle();
    // The signal stays in place after a run ends, so its future is then already finished. It is
    // null just when no worker has started yet.
    return idleSignal_ ? idleSignal_->future() : QtFuture::makeReadyFuture();
}

void ProjectLibraryState::startSaveWorkerIfIdle() {
    // Keeps a single worker going: a save queued during a write is picked up by the running chain,
    // not by a second one writing at the same time.
    if (isFlushing_ || queue_.isEmpty()) {
        return;
    }
    isFlushing_ = true;
    idleSignal_ = startedPromise<void>();
    saveNext();
}

// One turn of the save worker: takes the next entry and writes it, then comes back for the next
// one, until the queue is empty.
void ProjectLibraryState::saveNext() {
    std::optional<QueuedProjectSave> next = queue_.takeNext();
    if (!next) {
        // Cleared before the release below, which does nothing while a flush is running.
        isFlushing_ = false;
        releaseLeftProjectsIfIdle();
        if (idleSignal_) {
            idleSignal_->finish();
        }
        notify();
        return;
    }
    auto entry = std::make_shared<QueuedProjectSave>(std::move(*next));
    // Each turn wipes the last error, so a failed write followed by a good one leaves no error
    // text. The lasting record is in saveFailures_.
    errorText_.reset();
    notify();
    const std::string projectId = entry->projectId();
    if (!holds_.take(projectId, repository_.projectFilePath(projectId))) {
        // Another window has this project open: writing would overwrite its edits. Kept like a
        // failed write, so nothing of this one's is lost either.
        errorText_ = QString::fromUtf8(kProjectHeldElsewhereText);
        if (!isDisposed_) {
            saveFailures_[projectId] = *errorText_;
            QueuedProjectSave refused = *entry;
            // The callers get their answer from this entry just below. Left in the remembered
            // copy, they would be answered a second time when that copy is merged into a later
            // save.
            refused.waiters.clear();
            queue_.rememberFailure(std::move(refused));
        }
        entry->complete(std::nullopt);
        // Goes through the event loop instead of calling directly, so a long run of refused
        // entries does not nest one call inside another.
        QMetaObject::invokeMethod(this, [this] { saveNext(); }, Qt::QueuedConnection);
        return;
    }
    if (entry->includeTelemetry) {
        entry->project = withTelemetryOfCurrentAssets(entry->project);
    }
    // The continuation shares ownership of the entry, which keeps its waiters and project alive
    // until the write has ended.
    repository_.save(entry->project, entry->includeGpsTelemetry, entry->includeTelemetry, entry->telemetryDatasets)
        .then(this, [this, entry](QFuture<SavedProjectInfo> written) {
            std::optional<SavedProjectInfo> info;
            try {
                // result() rethrows what the write threw, leaving info empty, and that emptiness
                // selects the failure branch below.
                info = written.result();
            } catch (...) {
                reportFailure(std::current_exception(), FailureOperation::projectSave);
            }
            if (info) {
                saveFailures_.erase(entry->projectId());
                // The old entry is removed before the new one is added, so a project saved again
                // appears once, at its new place in the order.
                std::erase_if(projects_, [&](const SavedProjectInfo& p) { return p.projectId == info->projectId; });
                projects_.push_back(*info);
                sortNewestFirst(projects_);
            } else if (!isDisposed_) {
                saveFailures_[entry->projectId()] = errorText_.value_or(QString());
                QueuedProjectSave failed = *entry;
                failed.waiters.clear();
                queue_.rememberFailure(std::move(failed));
            }
            entry->complete(info);
            // Runs after success and failure alike. Without it the chain would stop, isFlushing_
            // would stay true and later saves would never start.
            saveNext();
        });
}

template <typename Then>
void ProjectLibraryState::afterQueuedSaves(Then then) {
    // Both tests are needed: the signal outlives its run, so its presence alone does not mean a
    // worker is active.
    if (idleSignal_ && isFlushing_) {
        idleSignal_->future().then(this, [then = std::move(then)](QFuture<void>) mutable { then(); });
    } else {
        then();
    }
}

QFuture<Project::Ptr> ProjectLibraryState::openProject(const std::string& projectId) {
    auto promise = startedPromise<Project::Ptr>();
    isBusy_ = true;
    errorText_.reset();
    notify();
    afterQueuedSaves([this, promise, projectId] {
        openedFromBackup_ = false;
        // The hold is taken before reading, and earlier holds stay. With A open, opening B holds
        // both until setOpenProject names B, so a failed open does not cost the window its hold on
        // A.
        openRefusedAsHeld_ = !holds_.take(projectId, repository_.projectFilePath(projectId));
        if (openRefusedAsHeld_) {
            isBusy_ = false;
            notify();
            finishWith(*promise, Project::Ptr());
            return;
        }
        repository_.open(projectId).then(this, [this, promise](QFuture<Project::Ptr> opened) {
            Project::Ptr project;
            try {
                project = opened.result();
                // Read after result(), so a failed open leaves the flag at the false set above.
                openedFromBackup_ = repository_.openedFromBackup();
            } catch (...) {
                reportFailure(std::current_exception(), FailureOperation::projectOpen);
            }
            isBusy_ = false;
            notify();
            finishWith(*promise, project);
        });
    });
    return promise->future();
}

void ProjectLibraryState::setOpenProject(const std::string& projectId) {
    openProjectId_ = projectId;
    releaseLeftProjectsIfIdle();
}

void ProjectLibraryState::releaseLeftProjectsIfIdle() {
    // Called from both sides, since either condition may be met last: the open project changes
    // while saves run, or the queue empties after the change. A queued save may belong to a
    // project just left, and its hold must last until it is written.
    if (openProjectId_ && !isFlushing_) {
        holds_.releaseAllBut(*openProjectId_);
    }
}

QFuture<void> ProjectLibraryState::refreshProjects() {
    auto promise = startedPromise<void>();
    isBusy_ = true;
    errorText_.reset();
    notify();
    repository_.listProjects().then(this, [this, promise](QFuture<std::vector<SavedProjectInfo>> listed) {
        try {
            projects_ = listed.result();
        } catch (...) {
            // The assignment above did not happen if result() threw, so the previous list stays on
            // show.
            reportFailure(std::current_exception(), FailureOperation::projectList);
        }
        isBusy_ = false;
        notify();
        promise->finish();
    });
    return promise->future();
}

QFuture<bool> ProjectLibraryState::deleteProject(const std::string& projectId) {
    auto promise = startedPromise<bool>();
    isBusy_ = true;
    errorText_.reset();
    notify();
    afterQueuedSaves([this, promise, projectId] {
        if (!holds_.take(projectId, repository_.projectFilePath(projectId))) {
            // Another window has it open: its next save would bring the project back without the
            // telemetry files the delete took.
            errorText_ = QString::fromUtf8(kProjectHeldElsewhereText);
            isBusy_ = false;
            notify();
            finishWith(*promise, false);
            return;
        }
        repository_.remove(projectId).then(this, [this, promise, projectId](QFuture<void> removed) {
            bool deleted = true;
            try {
                removed.waitForFinished();
                // The remembered failed save goes with the project, so it cannot be merged into a
                // later save under the same id.
                queue_.forgetFailure(projectId);
                saveFailures_.erase(projectId);
                // With no open project set, the comparison with the empty optional is true and the
                // hold is released. The open project keeps its hold even after its files are
                // deleted.
                if (openProjectId_ != projectId) {
                    holds_.release(projectId);
                }
            } catch (...) {
                reportFailure(std::current_exception(), FailureOperation::projectDelete);
                deleted = false;
            }
            // Listed again after a failure too: a delete that stopped part-way may have taken the
            // project's main file, and the list must not offer a project that is gone.
            repository_.listProjects().then(
                this, [this, promise, deleted](QFuture<std::vector<SavedProjectInfo>> listed) {
                    bool succeeded = deleted;
                    try {
                        projects_ = listed.result();
                    } catch (...) {
                        // When the delete itself failed, its error text is already set, and a
                        // listing failure on top must not replace it. Either failure makes the
                        // answer false.
                        if (deleted) {
                            reportFailure(std::current_exception(), FailureOperation::projectDelete);
                        }
                        succeeded = false;
                    }
                    isBusy_ = false;
                    notify();
                    finishWith(*promise, succeeded);
                });
        });
    });
    return promise->future();
}

QFuture<std::vector<SavedProjectInfo>> ProjectLibraryState::loadSavedAiTextDesigns(TextOverlayData::Ptr design,
                                                                                   std::string aiMediaId,
                                                                                   WorkCancellation cancellation) {
    // Unlike the other operations, this one leaves isBusy_ and the current error text alone when
    // it starts, so a scan in the background does not show the library as busy.
    auto promise = startedPromise<std::vector<SavedProjectInfo>>();
    repository_.scanProjectsForAiText(std::move(design), std::move(aiMediaId), std::move(cancellation))
        .then(this, [this, promise](QFuture<std::vector<SavedProjectInfo>> scanned) {
            std::vector<SavedProjectInfo> found;
            try {
                found = scanned.result();
            } catch (const WorkCancelled&) {
                // Nobody waits for the answer any more: not a failure of the library.
            } catch (...) {
                reportFailure(std::current_exception(), FailureOperation::projectList);
                notify();
            }
            // Reached on success, cancellation and failure alike, so the caller's future finishes
            // in each case, with an empty list in the last two.
            finishWith(*promise, std::move(found));
        });
    return promise->future();
}

void ProjectLibraryState::dispose() {
    // Set first, because saveProject, notify and the failure branches of saveNext test it. Futures
    // already handed out are still completed.
    isDisposed_ = true;
    queue_.forgetAllFailures();
    saveFailures_.clear();
    disconnect(this, &ProjectLibraryState::changed, nullptr, nullptr);
}

}  // namespace orvelle
