/*
 * Merges save requests so that one write can stand in for several. A request enters through
 * enqueue, which folds it into the project's pending entry, and leaves through takeNext, which
 * also folds in that project's last failed save. In both merges the newest project wins, the
 * include flags only ever turn on, and telemetry comes from the latest save that included it.
 */
#include "project/model/project_save_queue.h"

#include <algorithm>
#include <set>

#include "util/model/started_promise.h"

namespace orvelle {

void QueuedProjectSave::complete(const std::optional<SavedProjectInfo>& info) {
    for (const ProjectSaveWaiter& waiter : waiters) {
        finishWith(*waiter, info);
    }
    waiters.clear();
}

Project::Ptr withTelemetryMap(const Project::Ptr& project, TelemetryJsonMap telemetry) {
    return project->copyWith({.telemetryByAssetId = std::move(telemetry)});
}

Project::Ptr withTelemetryOfCurrentAssets(const Project::Ptr& project) {
    std::set<std::string> assetIds;
    for (const auto& asset : *project->assets) {
        assetIds.insert(asset->assetId);
    }
    TelemetryJsonMap reduced;
    bool dropped = false;
    for (const auto& [assetId, telemetry] : project->telemetryByAssetId) {
        if (assetIds.contains(assetId)) {
            reduced.set(assetId, telemetry);
        } else {
            dropped = true;
        }
    }
    // With nothing dropped the caller gets the same pointer back, not a copy.
    return dropped ? withTelemetryMap(project, std::move(reduced)) : project;
}

void ProjectSaveQueue::enqueue(QueuedProjectSave request) {
    const auto pending = std::find_if(pending_.begin(), pending_.end(), [&](const QueuedProjectSave& entry) {
        return entry.projectId() == request.projectId();
    });
    if (pending == pending_.end()) {
        pending_.push_back(std::move(request));
        return;
    }
    Project::Ptr project = request.project;
    // Example: a pending save with telemetry meets a newer one without. The result is the newer
    // project carrying the pending map, and the pending datasets stay as they are.
    if (!request.includeTelemetry && pending->includeTelemetry) {
        project = withTelemetryMap(project, pending->project->telemetryByAssetId);
    }
    pending->project = std::move(project);
    if (request.includeTelemetry) {
        // Assigned even when the newer request has no datasets: that clears the pending ones,
        // which would otherwise be written in place of the newer project's map.
        pending->telemetryDatasets = std::move(request.telemetryDatasets);
    }
    pending->includeTelemetry = pending->includeTelemetry || request.includeTelemetry;
    pending->includeGpsTelemetry = pending->includeGpsTelemetry || request.includeGpsTelemetry;
    for (ProjectSaveWaiter& waiter : request.waiters) {
        pending->waiters.push_back(std::move(waiter));
    }
}

std::optional<QueuedProjectSave> ProjectSaveQueue::takeNext() {
    if (pending_.empty()) {
        return std::nullopt;
    }
    QueuedProjectSave entry = std::move(pending_.front());
    pending_.erase(pending_.begin());
    const auto failed = failed_.find(entry.projectId());
    if (failed != failed_.end()) {
        QueuedProjectSave earlier = std::move(failed->second);
        failed_.erase(failed);
        // An entry with its own telemetry is newer than the failed one, so the failed telemetry is
        // then discarded.
        if (!entry.includeTelemetry && earlier.includeTelemetry) {
            entry.project = withTelemetryMap(entry.project, earlier.project->telemetryByAssetId);
            entry.telemetryDatasets = std::move(earlier.telemetryDatasets);
        }
        entry.includeTelemetry = entry.includeTelemetry || earlier.includeTelemetry;
        entry.includeGpsTelemetry = entry.includeGpsTelemetry || earlier.includeGpsTelemetry;
    }
    return entry;
}

void ProjectSaveQueue::rememberFailure(QueuedProjectSave save) {
    save.waiters.clear();
    // Copied first, because projectId() reads through the project pointer that the move empties.
    const std::string projectId = save.projectId();
    failed_.insert_or_assign(projectId, std::move(save));
}

void ProjectSaveQueue::forgetFailure(const std::string& projectId) {
    failed_.erase(projectId);
}

void ProjectSaveQueue::forgetAllFailures() {
    failed_.clear();
}

}  // namespace orvelle
