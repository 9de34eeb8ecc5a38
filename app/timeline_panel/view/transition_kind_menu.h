#pragma once

#include <QPoint>

#include <optional>

#include "timeline/model/timeline_enums.h"

class QWidget;

namespace orvelle {

// The menu of the add affordance: one 48 px row per catalogue transition, in catalogue order, with
// its moving preview and label. The chosen kind, or none when dismissed. Blocks until it closes;
// `parent` may be gone by then.
std::optional<TimelineTransitionKind> execTransitionKindMenu(QWidget* parent, QPoint globalPosition);

}  // namespace orvelle
