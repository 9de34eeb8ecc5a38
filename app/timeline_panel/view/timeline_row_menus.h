#pragma once

#include <QPoint>
#include <QPointer>

#include <string>

class QMenu;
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

// The chosen item's value of a menu built by these functions, or empty when dismissed.
QString execTimelineRowMenu(QMenu& menu, QPoint globalPosition);

}  // namespace orvelle
