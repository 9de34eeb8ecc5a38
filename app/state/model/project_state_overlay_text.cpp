// The text edits of overlay clips in ProjectState.
#include "state/model/project_state.h"

#include <algorithm>

#include "core/pointee_equal.h"

namespace orvelle {

void ProjectState::updateOverlayText(const std::string& clipId, const TextOverlayData::Ptr& text) {
    if (!text) {
        return;
    }
    const OverlayClipList& clips = timeline_->overlayClips;
    const auto found = std::find_if(clips->begin(), clips->end(),
                                    [&clipId](const OverlayClip::Ptr& clip) { return clip->clipId == clipId; });
    if (found == clips->end() || pointeeEqual((*found)->text, text)) {
        return;
    }
    std::vector<OverlayClip::Ptr> changed = *clips;
    changed[static_cast<std::size_t>(found - clips->begin())] = (*found)->copyWith({.text = text});
    // Remembered for previews too: a text styled while previewing an AI design is still the look
    // the user chose last.
    lastTextOverlayData_ = text;
    // Preview clips are never saved and never in undo entries, so their edits ask for neither.
    const bool persistent = !aiPreviewClipIds_.contains(clipId);
    applyTimelineKeepingVideoLayout(timeline_->copyWith({.overlayClips = makeSharedList(std::move(changed))}),
                                    {.persistentEdit = persistent, .recordHistory = persistent});
}

}  // namespace orvelle
