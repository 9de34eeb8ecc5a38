// The selections of ProjectState: one video, overlay, GPS staging or audio clip, or one
// transition, at a time; the selected audio track beside them.
#include "state/model/project_state.h"

namespace orvelle {

// Leaves selectedAudioTrackId_ alone and does not notify. Callers set the new selection first and
// notify once, so listeners are not told of the empty state in between.
void ProjectState::clearItemSelections() {
    selectedClipId_.reset();
    selectedOverlayClipId_.reset();
    selectedGpsClipId_.reset();
    selectedAudioClipId_.reset();
    selectedTransitionId_.reset();
    selectedKeyframeClipId_.reset();
    selectedKeyframeSourceMs_.reset();
}

void ProjectState::selectVideoClip(const std::string& clipId) {
    // A matching clip id is not enough to stop here: a selected transition or keyframe beside it
    // still has to be cleared.
    if (selectedClipId_ == clipId && !selectedTransitionId_ && !selectedKeyframeClipId_) {
        return;
    }
    clearItemSelections();
    selectedClipId_ = clipId;
    notify();
}

void ProjectState::selectOverlayClip(const std::optional<std::string>& clipId, bool notifyListeners) {
    // Clearing with nullopt while no overlay is selected ends here, so a selected video or audio
    // clip survives it.
    if (clipId == selectedOverlayClipId_) {
        return;
    }
    clearItemSelections();
    selectedOverlayClipId_ = clipId;
    if (notifyListeners) {
        notify();
    }
}

void ProjectState::selectGpsStagingClip(const std::string& clipId) {
    if (selectedGpsClipId_ == clipId) {
        return;
    }
    clearItemSelections();
    selectedGpsClipId_ = clipId;
    notify();
}

void ProjectState::selectAudioClip(const std::optional<std::string>& clipId) {
    if (selectedAudioClipId_ == clipId) {
        return;
    }
    clearItemSelections();
    selectedAudioClipId_ = clipId;
    if (clipId) {
        // The track follows the clip. With nullopt or an id that finds no clip, the earlier track
        // selection stays.
        if (const AudioClip::Ptr clip = audioClipById(*clipId)) {
            selectedAudioTrackId_ = clip->trackId;
        }
    }
    notify();
}

void ProjectState::selectAudioTrack(const std::string& trackId) {
    if (selectedAudioTrackId_ == trackId) {
        return;
    }
    selectedAudioTrackId_ = trackId;
    notify();
}

void ProjectState::selectTransition(const std::string& transitionId) {
    if (selectedTransitionId_ == transitionId) {
        return;
    }
    clearItemSelections();
    selectedTransitionId_ = transitionId;
    notify();
}

}  // namespace orvelle
