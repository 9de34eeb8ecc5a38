/*
 * Handles the timeline's keyboard commands: undo and redo, deleting the selection, leaving the
 * split tool, toggling playback and stepping by a frame. handleTimelineKey picks the action, and
 * its result tells the caller whether the key was used up. The changes themselves go through the
 * project state or other panel methods.
 */
#include <Qt>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

namespace {
constexpr double kStepFallbackFps = 30.0;

// The clip whose frames a step counts: the one playing at the playhead, else the earliest.
VideoClip::Ptr frameStepReferenceClip(const ProjectState& project) {
    if (VideoClip::Ptr playing = project.activeSampleAt(project.playheadMs()).clip) return playing;
    const auto& clips = *project.timeline()->videoClips;
    const auto earliest = std::min_element(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
        // Clips with the same start are ordered by track and then by id, so the choice does not
        // depend on their order in the list.
        return std::tie(a->timelineStartMs, a->trackIndex, a->clipId) <
               std::tie(b->timelineStartMs, b->trackIndex, b->clipId);
    });
    return earliest != clips.end() ? *earliest : nullptr;
}
}  // namespace

// Ignores auto-repeat, so a held arrow key steps once. Undo and redo keys are used up even with
// nothing to undo or redo, whereas delete, escape and the arrows report false when they have no
// effect.
bool TimelinePanelState::handleTimelineKey(const TimelineKeyPress& key, bool otherControlHasFocus) {
    if (key.autoRepeat || otherControlHasFocus) return false;
    if (key.command && key.key == Qt::Key_Z) {
        if (key.shift) {
            if (project_.canRedo()) project_.redo();
        } else if (project_.canUndo()) {
            project_.undo();
        }
        return true;
    }
    if (key.command && key.key == Qt::Key_Y) {
        if (project_.canRedo()) project_.redo();
        return true;
    }
    switch (key.key) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            return deleteSelection();
        case Qt::Key_Escape:
            if (!splitToolActive_) return false;
            exitSplitTool();
            return true;
        case Qt::Key_Space:
            project_.requestTogglePlayback();
            return true;
        case Qt::Key_Left:
            return stepFrame(-1);
        case Qt::Key_Right:
            return stepFrame(1);
        default:
            return false;
    }
}

// Deletes one kind of item per call: if several kinds are selected, the first in this order goes
// and the rest stay.
bool TimelinePanelState::deleteSelection() {
    if (const auto& transition = project_.selectedTransitionId()) {
        project_.removeTransition(*transition);
    } else if (const auto& audio = project_.selectedAudioClipId()) {
        project_.deleteAudioClip(*audio);
    } else if (const auto& overlay = project_.selectedOverlayClipId()) {
        removeOverlayClipFromTimeline(*overlay);
    } else if (const auto& gps = project_.selectedGpsClipId()) {
        project_.deleteGpsStagingClip(*gps);
    } else if (const auto& video = project_.selectedClipId()) {
        project_.removeVideoClip(*video);
    } else {
        return false;
    }
    return true;
}

// Moves the playhead by one frame of the reference clip, but not during playback or without clips.
// At 25 fps a step is 40 ms, so 1000 becomes 1040.
bool TimelinePanelState::stepFrame(int direction) {
    if (project_.playing()) return false;
    const VideoClip::Ptr reference = frameStepReferenceClip(project_);
    if (!reference) return false;
    const MediaAsset::Ptr asset = project_.assetById(reference->assetId);
    double fps = asset && std::isfinite(asset->frameRate) ? asset->frameRate : kStepFallbackFps;
    // A rate of zero or less would divide by zero or reverse the step; with this floor a step is
    // at most one second.
    fps = std::max(1.0, fps);
    const double endMs = project_.timeline()->endMs();
    double timeMs = project_.playheadMs() + direction * 1000.0 / fps;
    // An end of 0 gives no usable upper limit, so only the lower one applies then.
    timeMs = endMs > 0.0 ? std::clamp(timeMs, 0.0, endMs) : std::max(0.0, timeMs);
    project_.setPlayheadMs(timeMs);
    project_.requestSeek(timeMs);
    return true;
}

}  // namespace orvelle
