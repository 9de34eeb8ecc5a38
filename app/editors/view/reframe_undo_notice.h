#pragma once

#include <QString>

#include <functional>

namespace orvelle {

class ProjectState;
class SnackbarHost;

// Runs one reframe operation of the controls (`operation` edits `project`) and then shows the
// floating notice `message` with "Undo" on `host`, which stays until it is pressed, dismissed or
// replaced. The notice shows only when the operation pushed an undo entry of its own, and its
// "Undo" takes back only that entry: once a later edit has become the newest entry, or the entry
// has been undone, it does nothing. Without a host nothing is shown.
void showReframeUndoNotice(SnackbarHost* host, ProjectState& project, const QString& message,
                           const std::function<void()>& operation);

}  // namespace orvelle
