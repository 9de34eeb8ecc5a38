#pragma once

#include <QObject>

#include <functional>

class QAction;
class QWidget;

namespace orvelle {

class ProjectState;

// Undo and redo of the project from the keyboard wherever the focus is in the studio window:
// Control (or Meta) + Z undoes, with Shift it redoes, and Control (or Meta) + Y redoes too. The
// timeline panel's own keys only act while it holds the focus, so an edit made from a pane (a
// gauge dropped on the timeline from the Gauges pane, with the focus left in the pane) could not be
// taken back without first clicking the timeline.
//
// A text field keeps its own undo: Qt offers a shortcut to the focused widget before any window
// shortcut, and an editable line or text field claims its undo and redo keys there. Keys it does
// not claim (Control + Y where that is not the platform's redo, the Meta forms) still never edit
// the project while an editable text has the focus. Holding the keys undoes once. UI thread only.
class StudioUndoKeys : public QObject {
    Q_OBJECT

public:
    // Adds the two actions to `window` (a widget of the studio window; they act while that window is
    // active). `project` gives the open project, or none.
    StudioUndoKeys(QWidget* window, std::function<ProjectState*()> project);

    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }

    // Whether the widget with the keyboard focus edits text of its own (an editable line, text
    // box or spin box): the project's undo keys then leave it alone.
    static bool focusEditsText();

private:
    void undo();
    void redo();

    std::function<ProjectState*()> project_;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
};

}  // namespace orvelle
