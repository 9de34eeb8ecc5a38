#include "editors/view/text_panel_startup.h"

#include <QEvent>
#include <QTimer>

#include "ai/model/ai_text_session.h"

namespace orvelle {
namespace {

// Watches the panel for its first paint, then queues the refresh and removes itself.
class TextPanelFirstFrameWatch : public QObject {
public:
    TextPanelFirstFrameWatch(QWidget& panel, AiTextSession& session) : QObject(&panel), session_(session) {
        panel.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QPointer<QWidget> panel = static_cast<QWidget*>(watched);
            AiTextSession* session = &session_;
            // After this frame: the panel may be closed before the queued call runs.
            QTimer::singleShot(0, [panel, session] {
                if (panel && panel->isVisible()) {
                    session->refresh();
                }
            });
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    AiTextSession& session_;
};

}  // namespace

QObject* startTextPanel(QWidget& panel, TextPanelState& state, AiTextSession* session) {
    state.decideComposerAtStartup(session);
    return session ? new TextPanelFirstFrameWatch(panel, *session) : nullptr;
}

}  // namespace orvelle
