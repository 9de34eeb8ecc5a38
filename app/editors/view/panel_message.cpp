/*
 * Fixes the label's look at construction; the plain text format shows any markup in the message
 * literally.
 */
#include "editors/view/panel_message.h"

namespace orvelle {

PanelMessage::PanelMessage(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setObjectName(QStringLiteral("panel-message"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 13px; line-height: 1.4;"));
}

}  // namespace orvelle
