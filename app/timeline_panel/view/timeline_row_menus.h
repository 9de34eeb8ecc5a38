#pragma once

#include <QPoint>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace orvelle {

class ProjectState;
class TimelinePanelState;

// The timeline's right-click menus: 48 px items with short text values, opened at the pointer
// after the item was selected in the project. Each blocks until its menu closes and `panel` may
// be gone by then: a choice that needs the panel is then ignored, and of the remove choices only
// the project operation runs. A dismissed menu changes nothing. `context` is where dialogs open.
// The audio clip menu's removal is the project's alone, so it needs no panel.
void showAudioClipMenu(ProjectState& project, const std::string& clipId, QPoint globalPosition);
void showOverlayClipMenu(ProjectState& project, QPointer<TimelinePanelState> panel, const std::string& clipId,
                         QPoint globalPosition);
void showFadeMenu(ProjectState& project, QPointer<TimelinePanelState> panel, const std::string& fadeId,
                  QPoint globalPosition);
void showTransitionMenu(ProjectState& project, QPointer<TimelinePanelState> panel, const std::string& transitionId,
                        QPoint globalPosition);
void showVideoClipMenu(ProjectState& project, QPointer<TimelinePanelState> panel, QPointer<QWidget> context,
                       const std::string& clipId, QPoint globalPosition);

// The one home of every row menu of the timeline. A row menu is made without a parent on the
// caller's stack: it then belongs to that stack frame alone. Given a parent, closing the window
// while it is open would delete it a second time with the parent's children. `prepare` gives it
// its name and the studio's menu look (theme/view/studio_menu.h).
void prepareTimelineRowMenu(QMenu& menu, const QString& name);
// An item with an optional icon glyph whose value is `value`.
QAction* addTimelineRowMenuItem(QMenu& menu, std::optional<char16_t> glyph, const QString& text,
                                const QString& value, bool enabled = true);
// The chosen item's value of a row menu, or empty when dismissed.
QString execTimelineRowMenu(QMenu& menu, QPoint globalPosition);
// Runs `open` (which shows a row menu) once the event that asked for it has been delivered, while
// `context` lives. A menu's own event loop must not run inside a press handler: a window closed
// under the open menu deletes the pressed widget, and Qt still hands that press's context-menu
// event to it when the handler returns.
void openTimelineRowMenuAfterThisEvent(QObject* context, std::function<void()> open);

}  // namespace orvelle
