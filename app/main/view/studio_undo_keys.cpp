/*
 * Two window-wide actions turn key presses into undo and redo of the project. The constructor
 * builds both, hangs them on the window and connects them to undo() and redo(). Each press asks
 * the callback for the project again, so no project pointer is kept between presses, and the press
 * does nothing while focusEditsText() is true.
 */
#include "main/view/studio_undo_keys.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "state/model/project_state.h"

namespace orvelle {

namespace {

QAction* windowAction(QWidget* window, const QString& name, const QString& text, const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, window);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // A held key repeats; the project steps back once per press.
    action->setAutoRepeat(false);
    // The parent given above only settles ownership; a shortcut acts only once its action has been
    // added to a widget.
    window->addAction(action);
    return action;
}

}  // namespace

StudioUndoKeys::StudioUndoKeys(QWidget* window, std::function<ProjectState*()> project)
    : QObject(window), project_(std::move(project)) {
    undo_ = windowAction(window, QStringLiteral("studioUndo"), QStringLiteral("Undo"),
                         {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::META | Qt::Key_Z)});
    redo_ = windowAction(window, QStringLiteral("studioRedo"), QStringLiteral("Redo"),
                         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_Z),
                          QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::META | Qt::Key_Y)});
    connect(undo_, &QAction::triggered, this, &StudioUndoKeys::undo);
    connect(redo_, &QAction::triggered, this, &StudioUndoKeys::redo);
}

bool StudioUndoKeys::focusEditsText() {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    // QPlainTextEdit does not derive from QTextEdit, so the cast above misses it. In each case a
    // read-only field counts as not editing, which leaves the keys to the project.
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(focus)) return !spin->isReadOnly();
    return false;
}

// An empty stack swallows the key as the timeline's own keys do.
void StudioUndoKeys::undo() {
    // An empty callback is tested first because calling an empty std::function throws.
    ProjectState* project = project_ ? project_() : nullptr;
    if (!project || focusEditsText() || !project->canUndo()) return;
    project->undo();
}

void StudioUndoKeys::redo() {
    ProjectState* project = project_ ? project_() : nullptr;
    if (!project || focusEditsText() || !project->canRedo()) return;
    project->redo();
}

}  // namespace orvelle
