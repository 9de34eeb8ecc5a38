/*
 * Settles the composer decision on its first call, so a null session at that moment uses up the
 * one run.
 */
#include "editors/model/text_panel_state.h"

#include "ai/model/ai_text_session.h"

namespace orvelle {

void TextPanelState::decideComposerAtStartup(const AiTextSession* session) {
    if (composerChecked) {
        return;
    }
    composerChecked = true;
    composerOpen = session && (session->isGenerating() || session->hasDrafts() || !session->brief().isEmpty());
}

}  // namespace orvelle
