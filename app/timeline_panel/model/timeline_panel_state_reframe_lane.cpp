/*
 * Selects a clip's reframe keyframes and moves them by dragging. A drag opens an edit transaction,
 * the move itself is applied only on release, and cancelling discards the transaction.
 */
#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

void TimelinePanelState::tapReframeNode(std::string clipId, double keyframeMs) {
    project_.selectReframeKeyframe(clipId, keyframeMs, KeyframeSeek::seek);
    emit insta360PanelRequested();
}

void TimelinePanelState::beginReframeNodeDrag(std::string clipId, double keyframeMs) {
    project_.beginEditTransaction();
    // The playhead stays put while the node is dragged; the seek comes on release.
    project_.selectReframeKeyframe(clipId, keyframeMs, KeyframeSeek::stay);
    emit insta360PanelRequested();
}

void TimelinePanelState::finishReframeNodeDrag(std::string clipId, double keyframeMs, double targetMs) {
    project_.moveReframeKeyframe(clipId, keyframeMs, targetMs);
    project_.endEditTransaction();
    // The move selected the keyframe where it landed; the playhead goes there.
    const bool movedSelected = project_.selectedKeyframeClipId() == clipId && project_.selectedKeyframeSourceMs();
    // If the selection is not on this clip after the move, the keyframe's old time is used.
    project_.selectReframeKeyframe(clipId, movedSelected ? *project_.selectedKeyframeSourceMs() : keyframeMs,
                                   KeyframeSeek::seek);
}

void TimelinePanelState::cancelReframeNodeDrag() {
    if (project_.isEditTransactionOpen()) project_.discardEditTransaction();
}

}  // namespace orvelle
