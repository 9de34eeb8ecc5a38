#pragma once

#include <QFuture>

#include <functional>
#include <set>
#include <string>

#include "overlays/model/aviation_overlay_settings.h"
#include "project/model/project.h"

namespace orvelle {

class ProjectState;

// How the media recovery before an export ended.
enum class ExportMediaRecovery {
    ready,           // the export may go on
    cancelled,       // the relink dialog gave no usable project, or files are still missing
    projectChanged,  // the open project is no longer the one the recovery started on
};

// The transient project the relink dialog shows: the open project's id, name and timeline, the
// media used by timeline video clips, the audio of audible audio clips (clip and track not muted),
// `aviation`, and nothing else (no canvas, history, telemetry or GPS). Never saved.
Project::Ptr buildExportRecoveryProject(const ProjectState& project, const AviationOverlaySettings::Ptr& aviation);

// Whether a media asset's file or, failing none, an audio asset's source is missing, checked in
// list order up to the first missing one.
bool projectHasMissingFiles(const Project& project);

// True when every path is in `referenced` (true for no paths).
bool pathsAllReferenced(const std::set<std::string>& referenced, const std::set<std::string>& paths);

// The recovery itself: checks the used media, shows the relink dialog when needed
// (`showRelinkDialog` answers the relinked project or null), and applies the relinked media when
// the project is still the one it began with (same id and save revision). UI thread.
QFuture<ExportMediaRecovery> runExportMediaRecovery(
    const AviationOverlaySettings::Ptr& aviation, std::function<bool()> isMounted, ProjectState& project,
    std::function<QFuture<Project::Ptr>(Project::Ptr)> showRelinkDialog, std::set<std::string> unreadablePaths);

}  // namespace orvelle
