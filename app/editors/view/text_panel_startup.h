#pragma once

#include <QPointer>
#include <QWidget>

#include "editors/model/text_panel_state.h"

namespace orvelle {

class AiTextSession;

// The start-up of a newly opened text panel: runs the composer decision before the panel's first
// view, and once the panel has drawn its first frame queues one refresh of the AI text session.
// A panel closed (deleted or hidden) before that refresh runs starts none. The session must
// outlive the panel; without one no refresh starts. Returns the watch for that first frame (a
// child of the panel, gone once it has seen it; null without a session): a panel kept between
// openings deletes it when closed before its first frame, so that no later frame counts for it.
QObject* startTextPanel(QWidget& panel, TextPanelState& state, AiTextSession* session);

}  // namespace orvelle
