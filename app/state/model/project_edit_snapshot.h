#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/record_text_cache.h"
#include "project/model/project.h"
#include "state/model/edit_signature.h"

namespace orvelle {

// One in-memory undo or redo entry: the whole editable state at one moment. Every member is an
// immutable value or list, so later edits of the state never change it. Built once through
// `seal`, which computes the signature.
struct ProjectEditSnapshot {
    using Ptr = std::shared_ptr<const ProjectEditSnapshot>;

    MediaAssetList assets = emptySharedList<MediaAsset::Ptr>();
    GpsAssetList gpsAssets = emptySharedList<GpsAsset::Ptr>();
    // Entries shared with the state; only the ids reach the signature.
    TelemetryJsonMap gpsTelemetryByAssetId;
    AudioAssetList audioAssets = emptySharedList<AudioAsset::Ptr>();
    // The persistable timeline: AI preview clips are never part of a snapshot.
    Timeline::Ptr timeline = Timeline::empty();
    ProjectCanvas::Ptr canvas;
    double playheadMs = 0.0;
    std::optional<std::string> selectedClipId;
    std::optional<std::string> selectedOverlayClipId;
    std::optional<std::string> selectedGpsClipId;
    std::optional<std::string> selectedAudioClipId;
    std::optional<std::string> selectedAudioTrackId;
    std::set<int64_t> hiddenOverlayTracks;
    // Equal exactly when the two snapshots hold the same content.
    EditSignature signature;

    bool sameContentAs(const ProjectEditSnapshot& other) const { return signature == other.signature; }

    // The stored form: the GPS telemetry and the signature are dropped.
    ProjectEditSnapshotData::Ptr toData() const;
    // From the stored form: overlapping video clips of one track are moved to tracks above. The
    // file stores GPS telemetry once, for the whole project, so the step takes the project's
    // telemetry of the GPS assets it lists: it then compares equal to a capture of the same
    // state, and restoring it keeps its tracks' telemetry.
    static Ptr fromData(const ProjectEditSnapshotData& data, const TelemetryJsonMap& projectGpsTelemetry,
                        RecordTextCache& texts);

    // The snapshot with its signature computed, from record texts shared through `texts`.
    static Ptr seal(ProjectEditSnapshot snapshot, RecordTextCache& texts);
};

}  // namespace orvelle
