#pragma once

#include <QPointer>
#include <QWidget>

#include "editors/model/text_panel_state.h"

namespace orvelle {

class AiTextSession;

// The start-up of a newly opened text panel: runs the composer decision before the panel's first
// view, and once the panel has drawn its first frame queues one refresh of the AI text session.
// A panel closed (deleted or hidden) before that refresh runs starts none. The session must
// outlive the panel; without one no refresh starts.
void startTextPanel(QWidget& panel, TextPanelState& state, AiTextSession* session);

}  // namespace orvelle
