/*
 * Answers who uses a saved AI text design, in the saved projects and in the open one, matching
 * both by the design's overlay data and id, and hands notices to the caller's function.
 */
#include "main/view/saved_design_hooks.h"

#include "project/model/project_library_state.h"
#include "state/model/project_state.h"
#include "timeline/model/text_design_usage.h"

namespace orvelle {

ReZazezeCollectionHooks savedDesignHooks(ProjectLibraryState& library, std::function<ProjectState*()> openProject,
                                         std::function<void(const QString& text)> notify) {
    ReZazezeCollectionHooks hooks;
    // The library is held by reference, so it must outlive the hooks; its answer is cut down to
    // ids and names once it arrives.
    hooks.findUsers = [&library](const AiTextSavedMedia& design, WorkCancellation cancellation) {
        return library.loadSavedAiTextDesigns(design.toOverlayData(), design.id, std::move(cancellation))
            .then([](const std::vector<SavedProjectInfo>& projects) {
                std::vector<SavedDesignUser> users;
                for (const SavedProjectInfo& project : projects) {
                    users.push_back({project.projectId, project.name});
                }
                return users;
            });
    };
    hooks.openProjectUser = [openProject = std::move(openProject)](
                                const AiTextSavedMedia& design) -> std::optional<SavedDesignUser> {
        // Looked up at each call, so a project opened after the hooks were made is still seen; no
        // project, no timeline or no use gives nullopt.
        ProjectState* project = openProject ? openProject() : nullptr;
        if (!project || !project->timeline() ||
            !timelineUsesTextDesign(*project->timeline(), design.toOverlayData(), design.id)) {
            return std::nullopt;
        }
        return SavedDesignUser{project->projectId(), project->name()};
    };
    hooks.notify = std::move(notify);
    return hooks;
}

}  // namespace orvelle
