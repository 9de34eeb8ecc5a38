#pragma once

#include <QPoint>

#include <optional>

#include "timeline/model/timeline_enums.h"

class QAction;
class QMenu;

namespace orvelle {

// The menu of the add affordance: one 48 px row per catalogue transition, in catalogue order, with
// its moving preview and label; a row menu of the timeline. The chosen kind, or none when
// dismissed. Blocks until it closes; whoever opened it may be gone by then.
std::optional<TimelineTransitionKind> execTransitionKindMenu(QPoint globalPosition);

// Appends one such row to `menu`; choosing it triggers the returned action (the row takes its
// click, so QMenu::exec returns none for it). Given `checked`, the row is a check item and leads
// with a check mark when it is checked.
QAction* addTransitionKindRow(QMenu& menu, TimelineTransitionKind kind, const QString& label,
                              std::optional<bool> checked = std::nullopt);

}  // namespace orvelle
