/*
 * Pairs the opening and closing of a project edit transaction around one drag, with a flag
 * recording whether this object opened it. Repeated begin() or end() calls have no further effect.
 */
#include "editors/model/reframe_drag_transaction.h"

#include "state/model/project_state.h"

namespace orvelle {

ReframeDragTransaction::ReframeDragTransaction(ProjectState& project) : project_(&project) {}

ReframeDragTransaction::~ReframeDragTransaction() {
    end();
}

void ReframeDragTransaction::begin() {
    // The QPointer turns null when the project is destroyed, so it is tested before use here and
    // in end().
    if (!project_ || owned_ || project_->isEditTransactionOpen()) {
        return;
    }
    project_->beginEditTransaction();
    owned_ = true;
}

void ReframeDragTransaction::end() {
    if (!owned_) {
        return;
    }
    // Cleared before the project is called, so an end() reached again from within that call
    // returns at once.
    owned_ = false;
    if (project_) {
        project_->endEditTransaction();
    }
}

}  // namespace orvelle
