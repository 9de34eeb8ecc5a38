/*
 * Changes the canvas of a project and the way its video clips sit in it. A new canvas is stored
 * after an undo checkpoint and refits each video clip in the same step, while a rotation touches
 * only clips with the given id. Both edit a copy of the clip list and put it into a new timeline,
 * and both do nothing when the value is already set.
 */
#include <vector>

#include "state/model/project_state.h"

namespace orvelle {

void ProjectState::setReframeGestureActive(bool active) {
    if (reframeGestureActive_ == active) {
        return;
    }
    reframeGestureActive_ = active;
    emit reframeGestureActiveChanged(active);
}

void ProjectState::setCanvas(const ProjectCanvas::Ptr& canvas) {
    if (!canvas) {
        return;
    }
    if (canvas_ && canvas_->aspectWidth == canvas->aspectWidth && canvas_->aspectHeight == canvas->aspectHeight &&
        canvas_->presetId == canvas->presetId) {
        return;
    }
    // Must come before canvas_ and the clips are replaced, so that undo returns to the old canvas
    // and the old fit together.
    recordUndoCheckpoint();
    canvas_ = canvas;
    std::vector<VideoClip::Ptr> clips(timeline_->videoClips->begin(), timeline_->videoClips->end());
    for (auto& clip : clips) {
        clip = refitClipToCanvas(clip, *canvas_);
    }
    const Timeline::Ptr timeline = timeline_->copyWith({.videoClips = makeSharedList(std::move(clips))});
    storeTimeline(timeline);
    bumpSaveRevision();
    notify();
}

void ProjectState::setClipUserRotation(const std::string& clipId, int64_t degrees) {
    // Brings any angle into 0 to 359; the second remainder is needed because % keeps the sign in
    // C++. So -90 becomes 270, and 450 becomes 90.
    const int64_t turned = ((degrees % 360) + 360) % 360;
    bool changed = false;
    std::vector<VideoClip::Ptr> clips(timeline_->videoClips->begin(), timeline_->videoClips->end());
    for (auto& clip : clips) {
        if (clip->clipId == clipId && clip->userRotation != turned) {
            clip = clip->copyWith({.userRotation = turned});
            changed = true;
        }
    }
    if (changed) {
        applyTimeline(timeline_->copyWith({.videoClips = makeSharedList(std::move(clips))}));
    }
}

}  // namespace orvelle
