/*
 * Converts undo and redo steps, and the two stacks that hold them, to and from JSON trees. Each
 * step is read into a default snapshot, using the same record readers as the project itself, and
 * written through its writeJsonMembers.
 */
#include "project/model/project_edit_history.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

Json ProjectEditSnapshotData::toJson() const { return jsonOfMembers(*this); }

ProjectEditSnapshotData::Ptr ProjectEditSnapshotData::fromJson(const Json& object) {
    auto data = std::make_shared<ProjectEditSnapshotData>();
    data->assets = readSharedRecordList<MediaAsset>(jsonMember(object, "assets"));
    data->gpsAssets = readSharedRecordList<GpsAsset>(jsonMember(object, "gpsAssets"));
    if (const Json& timeline = jsonMember(object, "timeline"); timeline.is_object()) {
        data->timeline = Timeline::fromJson(timeline);
    }
    if (const Json& canvas = jsonMember(object, "canvas"); canvas.is_object()) {
        data->canvas = ProjectCanvas::fromJson(canvas);
    }
    // A step without a readable playhead position puts it at the start.
    data->playheadMs = asDoubleOrNull(jsonMember(object, "playheadMs")).value_or(0.0);
    data->selectedClipId = strictTextOrNull(object, "selectedClipId");
    data->selectedOverlayClipId = strictTextOrNull(object, "selectedOverlayClipId");
    data->selectedGpsClipId = strictTextOrNull(object, "selectedGpsClipId");
    // Entries that are not numbers are skipped and repeats merge in the set: [2, null, 2, 0] gives
    // rows 0 and 2.
    if (const Json& hidden = jsonMember(object, "hiddenOverlayTracks"); hidden.is_array()) {
        for (const auto& entry : hidden) {
            if (const auto track = asIntOrNull(entry)) {
                data->hiddenOverlayTracks.insert(*track);
            }
        }
    }
    data->audioAssets = readSharedRecordList<AudioAsset>(jsonMember(object, "audioAssets"));
    data->selectedAudioClipId = strictTextOrNull(object, "selectedAudioClipId");
    data->selectedAudioTrackId = strictTextOrNull(object, "selectedAudioTrackId");
    return data;
}

Json ProjectEditHistory::toJson() const { return jsonOfMembers(*this); }

ProjectEditHistory::Ptr ProjectEditHistory::fromJson(const Json& object) {
    auto history = std::make_shared<ProjectEditHistory>();
    // Nothing is caught here, so a wrongly typed text in one step fails the whole read. The text
    // walk in readHistoryStack differs: it drops that step and goes on.
    history->undoStack = readSharedRecordList<ProjectEditSnapshotData>(jsonMember(object, "undoStack"));
    history->redoStack = readSharedRecordList<ProjectEditSnapshotData>(jsonMember(object, "redoStack"));
    return history;
}

}  // namespace orvelle
