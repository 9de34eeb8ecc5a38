/*
 * Runs an edit and offers to undo it, finding the edit's own undo entry by comparing the newest
 * entry before and after. The notice's action keeps only weak references, so it prolongs the life
 * of neither the entry nor the project.
 */
#include "editors/view/reframe_undo_notice.h"

#include <QPointer>

#include <memory>

#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"

namespace orvelle {

namespace {

// Null stands for an empty stack, so the very first edit still differs from what was there before.
ProjectEditSnapshot::Ptr newestReframeUndoEntry(const ProjectState& project) {
    return project.canUndo() ? project.undoStack().back() : nullptr;
}

}  // namespace

void showReframeUndoNotice(SnackbarHost* host, ProjectState& project, const QString& message,
                           const std::function<void()>& operation) {
    const ProjectEditSnapshot::Ptr before = newestReframeUndoEntry(project);
    operation();
    const ProjectEditSnapshot::Ptr after = newestReframeUndoEntry(project);
    // An operation that changed nothing pushed nothing: "Undo" would take back an older edit.
    if (!host || !after || after == before) {
        return;
    }
    host->dismiss();
    const std::weak_ptr<const ProjectEditSnapshot> entry = after;
    QPointer<ProjectState> guard(&project);
    host->showSnackbar(
        message,
        SnackbarAction{.label = QStringLiteral("Undo"),
                       .onPressed =
                           [guard, entry] {
                               // An entry the project has let go of can no longer be locked; own
                               // is then null and the press changes nothing.
                               const ProjectEditSnapshot::Ptr own = entry.lock();
                               if (guard && own && guard->canUndo() && guard->undoStack().back() == own) {
                                   guard->undo();
                               }
                           }},
        std::nullopt);
}

}  // namespace orvelle
