/*
 * Defines the saved form of undo and redo: a snapshot of the editable state, and a history of two
 * stacks of snapshots. Snapshots hold shared pointers to lists and records, so steps can share
 * what did not change between them. Each type lists its members once in writeJsonMembers, a
 * template that serves both tree building and streamed writing.
 */
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/json.h"
#include "core/json_member_writers.h"
#include "core/json_write.h"
#include "core/shared_list.h"
#include "project/model/audio_asset.h"
#include "project/model/gps_asset.h"
#include "project/model/media_asset.h"
#include "project/model/project_canvas.h"
#include "timeline/model/timeline.h"

namespace orvelle {

// The stored form of one undo or redo step: the whole editable state at that moment. Compared by
// identity.
struct ProjectEditSnapshotData {
    using Ptr = std::shared_ptr<const ProjectEditSnapshotData>;

    // Lists and timeline start as shared empty values rather than null, and must stay non-null
    // because writeJsonMembers dereferences them unchecked.
    MediaAssetList assets = emptySharedList<MediaAsset::Ptr>();
    GpsAssetList gpsAssets = emptySharedList<GpsAsset::Ptr>();
    Timeline::Ptr timeline = Timeline::empty();
    // Null for none.
    ProjectCanvas::Ptr canvas;
    double playheadMs = 0.0;
    // Selections are independent of one another and unset when nothing is selected. Reading does
    // not check that the timeline holds the id.
    std::optional<std::string> selectedClipId;
    std::optional<std::string> selectedOverlayClipId;
    std::optional<std::string> selectedGpsClipId;
    // Overlay rows whose overlays are hidden.
    std::set<int64_t> hiddenOverlayTracks;
    AudioAssetList audioAssets = emptySharedList<AudioAsset::Ptr>();
    std::optional<std::string> selectedAudioClipId;
    std::optional<std::string> selectedAudioTrackId;

    Json toJson() const;
    // The stored members in file order (core/json_member_writers.h).
    template <typename Members>
    void writeJsonMembers(Members& out) const {
        out.records("assets", *assets);
        // Left out when empty, unlike "assets", which is written even as an empty list.
        if (!gpsAssets->empty()) {
            out.records("gpsAssets", *gpsAssets);
        }
        out.object("timeline", *timeline);
        out.value("canvas", canvas ? canvas->toJson() : Json(nullptr));
        out.value("playheadMs", Json(playheadMs));
        out.value("selectedClipId", jsonOrNull(selectedClipId));
        out.value("selectedOverlayClipId", jsonOrNull(selectedOverlayClipId));
        out.value("selectedGpsClipId", jsonOrNull(selectedGpsClipId));
        // The set makes the array ascending and free of repeats: rows 3 and 1 are written as [1,
        // 3].
        out.value("hiddenOverlayTracks", Json(hiddenOverlayTracks));
        if (!audioAssets->empty()) {
            out.records("audioAssets", *audioAssets);
        }
        out.value("selectedAudioClipId", jsonOrNull(selectedAudioClipId));
        out.value("selectedAudioTrackId", jsonOrNull(selectedAudioTrackId));
    }
    static Ptr fromJson(const Json& object);
};

using ProjectEditSnapshotList = SharedList<ProjectEditSnapshotData::Ptr>;

// The persisted undo and redo stacks, newest last. Compared by identity.
struct ProjectEditHistory {
    using Ptr = std::shared_ptr<const ProjectEditHistory>;

    ProjectEditSnapshotList undoStack = emptySharedList<ProjectEditSnapshotData::Ptr>();
    ProjectEditSnapshotList redoStack = emptySharedList<ProjectEditSnapshotData::Ptr>();

    // Project::writeJsonMembers asks this to leave out a history without steps. One step in either
    // stack is enough for both keys to be written, the other as an empty list.
    bool isEmpty() const { return undoStack->empty() && redoStack->empty(); }

    Json toJson() const;
    // The stored members in file order (core/json_member_writers.h).
    template <typename Members>
    void writeJsonMembers(Members& out) const {
        out.objects("undoStack", *undoStack);
        out.objects("redoStack", *redoStack);
    }
    static Ptr fromJson(const Json& object);
};

}  // namespace orvelle
