/*
 * Makes sure the media an export needs is there, and lets the user relink it if not.
 * runExportMediaRecovery reduces the project to the assets the export uses, checks their files
 * and, when one is missing or was reported unreadable, opens the relink dialog on that reduced
 * project. The project id and save revision noted at the start guard the whole run: if either
 * differs later, the result is projectChanged and nothing is applied.
 */
#include "export/model/export_media_recovery.h"

#include <QFile>
#include <QPointer>
#include <QPromise>

#include <sys/stat.h>

#include "state/model/project_state.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

// Tests existence only: a directory or a file without read permission passes too, which is why
// unreadable paths reach runExportMediaRecovery separately.
bool fileExists(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(QFile::encodeName(QString::fromStdString(path)).constData(), &status) == 0;
}

std::set<std::string> referencedPaths(const Project& project) {
    std::set<std::string> paths;
    for (const auto& asset : *project.assets) {
        paths.insert(asset->filePath);
    }
    for (const auto& asset : *project.audioAssets) {
        paths.insert(asset->sourcePath);
    }
    return paths;
}

}  // namespace

Project::Ptr buildExportRecoveryProject(const ProjectState& project, const AviationOverlaySettings::Ptr& aviation) {
    const Timeline& timeline = *project.timeline();
    std::set<std::string> videoAssetIds;
    for (const auto& clip : *timeline.videoClips) {
        videoAssetIds.insert(clip->assetId);
    }
    // An audio clip counts only if neither it nor its track is muted. The known ids are collected
    // as well, because a clip whose track is not in the timeline would otherwise pass as not
    // muted.
    std::set<std::string> mutedTracks;
    std::set<std::string> knownTracks;
    for (const auto& track : *timeline.audioTracks) {
        knownTracks.insert(track->id);
        if (track->muted) {
            mutedTracks.insert(track->id);
        }
    }
    std::set<std::string> audioAssetIds;
    for (const auto& clip : *timeline.audioClips) {
        if (!clip->muted && knownTracks.contains(clip->trackId) && !mutedTracks.contains(clip->trackId)) {
            audioAssetIds.insert(clip->assetId);
        }
    }

    // Walking the project's list instead of the clips keeps its order and adds an asset once
    // however many clips use it.
    std::vector<MediaAsset::Ptr> media;
    for (const auto& asset : *project.assets()) {
        if (videoAssetIds.contains(asset->assetId)) {
            media.push_back(asset);
        }
    }
    std::vector<AudioAsset::Ptr> audio;
    for (const auto& asset : *project.audioAssets()) {
        if (audioAssetIds.contains(asset->id)) {
            audio.push_back(asset);
        }
    }

    auto recovery = std::make_shared<Project>();
    recovery->projectId = project.projectId();
    recovery->name = project.name();
    recovery->assets = makeSharedList(std::move(media));
    // The timeline is passed on whole, so it can still hold muted clips whose audio asset was left
    // out above.
    recovery->timeline = project.timeline();
    recovery->aviation = aviation ? aviation : std::make_shared<const AviationOverlaySettings>();
    recovery->schemaVersion = kProjectSchemaVersion;
    recovery->audioAssets = makeSharedList(std::move(audio));
    return recovery;
}

bool projectHasMissingFiles(const Project& project) {
    for (const auto& asset : *project.assets) {
        if (!fileExists(asset->filePath)) {
            return true;
        }
    }
    for (const auto& asset : *project.audioAssets) {
        if (!fileExists(asset->sourcePath)) {
            return true;
        }
    }
    return false;
}

// True for an empty set, so a run without reported paths passes this test.
bool pathsAllReferenced(const std::set<std::string>& referenced, const std::set<std::string>& paths) {
    for (const auto& path : paths) {
        if (!referenced.contains(path)) {
            return false;
        }
    }
    return true;
}

QFuture<ExportMediaRecovery> runExportMediaRecovery(
    const AviationOverlaySettings::Ptr& aviation, std::function<bool()> isMounted, ProjectState& project,
    std::function<QFuture<Project::Ptr>(Project::Ptr)> showRelinkDialog, std::set<std::string> unreadablePaths) {
    const std::string projectId = project.projectId();
    const int64_t revision = project.saveRevision();
    const QPointer<ProjectState> state(&project);
    // The project the recovery began on is gone, or the screen is.
    const auto changed = [state, isMounted, projectId, revision] {
        return !isMounted() || !state || state->projectId() != projectId || state->saveRevision() != revision;
    };

    const Project::Ptr recovery = buildExportRecoveryProject(project, aviation);
    const bool missing = projectHasMissingFiles(*recovery);
    // An unreadable path the reduced project does not use means the report belongs to another
    // state of the project.
    if (changed() || !pathsAllReferenced(referencedPaths(*recovery), unreadablePaths)) {
        return QtFuture::makeReadyFuture(ExportMediaRecovery::projectChanged);
    }
    // A reported path opens the dialog even when the file exists.
    if (!missing && unreadablePaths.empty()) {
        return QtFuture::makeReadyFuture(ExportMediaRecovery::ready);
    }

    // A QPromise can only be moved, so a shared pointer lets the callback hold it. The future is
    // taken before the dialog opens, so the answer is valid even if the callback runs at once.
    auto promise = std::make_shared<QPromise<ExportMediaRecovery>>();
    promise->start();
    QFuture<ExportMediaRecovery> answer = promise->future();
    whenFutureEnds<Project::Ptr>(
        showRelinkDialog(recovery), &project, [promise, changed, state, revision](QFuture<Project::Ptr> dialog) {
            ExportMediaRecovery outcome = ExportMediaRecovery::ready;
            try {
                const Project::Ptr relinked = takeFutureValue(std::move(dialog));
                // No project from the dialog, or one that still lacks files, counts as cancelled.
                // The change test is repeated after the file checks, just before the state is
                // used.
                if (!relinked) {
                    outcome = ExportMediaRecovery::cancelled;
                } else if (changed()) {
                    outcome = ExportMediaRecovery::projectChanged;
                } else if (projectHasMissingFiles(*relinked)) {
                    outcome = ExportMediaRecovery::cancelled;
                } else if (changed()) {
                    outcome = ExportMediaRecovery::projectChanged;
                } else {
                    // The starting revision goes along, and a refusal is reported as
                    // projectChanged.
                    outcome = state->applyRelinkedMedia(*relinked, revision) ? ExportMediaRecovery::ready
                                                                             : ExportMediaRecovery::projectChanged;
                }
            } catch (...) {
                // A failure in the dialog or while applying reaches the caller through the future,
                // which must be finished on this path too or the caller would wait for good.
                promise->setException(std::current_exception());
                promise->finish();
                return;
            }
            promise->addResult(outcome);
            promise->finish();
        });
    return answer;
}

}  // namespace orvelle
