/*
 * Condenses a loaded project, together with the path and modification time the caller supplies,
 * into one library entry.
 */
#include "project/model/saved_project_info.h"

namespace orvelle {

SavedProjectInfo infoFor(const Project& project, const QString& path, const QDateTime& modified) {
    SavedProjectInfo info;
    info.projectId = project.projectId;
    info.name = project.name;
    info.updatedAt = modified.toLocalTime();
    info.videoCount = static_cast<int64_t>(project.assets->size());
    info.overlayClipCount = static_cast<int64_t>(project.timeline->overlayClips->size());
    info.path = path;
    info.thumbnailPath = project.thumbnailPath;
    // Only an absent project thumbnail starts the search; one that is set but empty is kept.
    // Without a usable asset thumbnail the field stays unset.
    if (!info.thumbnailPath) {
        for (const auto& asset : *project.assets) {
            if (asset->thumbnailPath && !asset->thumbnailPath->empty()) {
                info.thumbnailPath = asset->thumbnailPath;
                break;
            }
        }
    }
    return info;
}

}  // namespace orvelle
