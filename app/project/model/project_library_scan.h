#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "project/model/saved_project_info.h"
#include "text/model/text_overlay_data.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

// What the scan worker is handed: the projects folder and, for the search for projects that use
// an AI text design, the design's media id and its text overlay content. The token stops the scan
// between two files.
struct ProjectScanRequest {
    QString root;
    std::optional<std::string> aiMediaId;
    TextOverlayData::Ptr design;
    WorkCancellation cancellation;
};

// The projects in a folder, newest first. Reads each project once (its backup only when the main
// file fails; a folder holding only a backup lists the project by it) and never loads sidecars.
// Files ending in ".telemetry.json", ".gps-telemetry.json", ".mapcache.json" or ".tmp" are never
// projects; unreadable files are skipped silently. With an `aiMediaId`, only projects whose
// timeline uses the design are kept. A missing folder gives an empty list; a folder that cannot
// be listed throws FileSystemError; a cancelled token throws WorkCancelled before the next file is
// read. Plain file work for a background worker.
std::vector<SavedProjectInfo> scanProjectLibrary(const ProjectScanRequest& request);

}  // namespace orvelle
