#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/json_member_writers.h"
#include "core/json_write.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "project/model/audio_asset.h"
#include "project/model/gps_asset.h"
#include "project/model/media_asset.h"
#include "project/model/project_canvas.h"
#include "project/model/project_edit_history.h"
#include "project/model/telemetry_json_map.h"
#include "timeline/model/timeline.h"

namespace orvelle {

// The document version every project the application builds carries. Older versions are read
// as they are; no migration runs.
inline constexpr int64_t kProjectSchemaVersion = 7;

// One editing project: its media, the timeline, the overlay settings, the canvas, the persisted
// history and the telemetry of its assets. Compared by identity.
struct Project {
    using Ptr = std::shared_ptr<const Project>;

    std::string projectId;
    std::string name = "Untitled Project";
    // Imported video files.
    MediaAssetList assets = emptySharedList<MediaAsset::Ptr>();
    Timeline::Ptr timeline = Timeline::empty();
    // Settings shared by every gauge and HUD overlay.
    AviationOverlaySettings::Ptr aviation = std::make_shared<const AviationOverlaySettings>();
    // Null: derived from the media where needed.
    ProjectCanvas::Ptr canvas;
    int64_t schemaVersion = kProjectSchemaVersion;
    std::optional<std::string> thumbnailPath;
    ProjectEditHistory::Ptr editHistory = std::make_shared<const ProjectEditHistory>();
    // Telemetry dataset JSON of each video asset and of each GPS asset, by asset id.
    TelemetryJsonMap telemetryByAssetId;
    TelemetryJsonMap gpsTelemetryByAssetId;
    AudioAssetList audioAssets = emptySharedList<AudioAsset::Ptr>();
    GpsAssetList gpsAssets = emptySharedList<GpsAsset::Ptr>();
    // Saved timeline zoom in pixels per millisecond; written only when finite and above 0.
    std::optional<double> timelinePxPerMs;

    struct Changes {
        std::optional<MediaAssetList> assets;
        std::optional<AudioAssetList> audioAssets;
        std::optional<TelemetryJsonMap> telemetryByAssetId;
        std::optional<TelemetryJsonMap> gpsTelemetryByAssetId;
    };
    // A new project; every other field is kept.
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    // The stored members in file order (core/json_member_writers.h).
    template <typename Members>
    void writeJsonMembers(Members& out) const {
        out.value("schemaVersion", Json(schemaVersion));
        out.value("projectId", Json(projectId));
        out.value("name", Json(name));
        out.records("assets", *assets);
        out.object("timeline", *timeline);
        out.value("aviation", aviation->toJson());
        out.value("canvas", canvas ? canvas->toJson() : Json(nullptr));
        out.value("thumbnailPath", jsonOrNull(thumbnailPath));
        if (!editHistory->isEmpty()) {
            out.object("editHistory", *editHistory);
        }
        if (!telemetryByAssetId.empty()) {
            out.value("telemetryByAssetId", telemetryByAssetId.toJson());
        }
        if (!gpsTelemetryByAssetId.empty()) {
            out.value("gpsTelemetryByAssetId", gpsTelemetryByAssetId.toJson());
        }
        if (!audioAssets->empty()) {
            out.records("audioAssets", *audioAssets);
        }
        if (!gpsAssets->empty()) {
            out.records("gpsAssets", *gpsAssets);
        }
        if (timelinePxPerMs && std::isfinite(*timelinePxPerMs) && *timelinePxPerMs > 0.0) {
            out.value("timelinePxPerMs", Json(*timelinePxPerMs));
        }
    }
    // Lenient for numbers, flags, lists, objects and enumeration names; a wrongly typed text,
    // strict flag or strict number anywhere in the document, or a document that is not an object,
    // throws ProjectFormatError("Invalid project record").
    static Ptr fromJson(const Json& document);
};

}  // namespace orvelle
