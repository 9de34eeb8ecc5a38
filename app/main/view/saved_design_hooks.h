#pragma once

#include <QString>

#include <functional>

#include "ai/view/re_zazeze_collection.h"

namespace orvelle {

class ProjectLibraryState;
class ProjectState;

// What the RE Zazeze collection asks of the studio when a saved design is to be deleted: the
// library scans the saved projects (the tile's token stops the scan), `openProject` gives the open
// project (none when there is none), whose timeline is asked whether it uses the design, and
// `notify` shows a short notice. The library must outlive the hooks.
ReZazezeCollectionHooks savedDesignHooks(ProjectLibraryState& library, std::function<ProjectState*()> openProject,
                                         std::function<void(const QString& text)> notify);

}  // namespace orvelle
