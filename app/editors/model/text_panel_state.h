#pragma once

namespace orvelle {

class AiTextSession;

// The text panel's own state, made afresh each time the panel opens (both flags false).
struct TextPanelState {
    // The panel shows the AI text composer in place of its tabs.
    bool composerOpen = false;
    // The start-up decision has run in this panel.
    bool composerChecked = false;

    // The start-up decision, run before the first view and again on every change the view follows;
    // only the first run acts: the composer opens when the session is generating, holds drafts or
    // holds a brief. Without a session it stays closed.
    void decideComposerAtStartup(const AiTextSession* session);
};

}  // namespace orvelle
