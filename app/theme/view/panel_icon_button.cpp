/*
 * Makes a flat icon button whose hover and disabled looks come from its own style sheet.
 */
#include "theme/view/panel_icon_button.h"

#include <QToolButton>

#include "theme/paint/glyph_icon.h"

namespace orvelle {

QToolButton* panelIconButton(char16_t glyph, const QString& toolTip, QWidget* parent, QRgb color) {
    auto* button = new QToolButton(parent);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(16, 16));
    button->setIcon(theme::glyphIcon(glyph, QColor::fromRgba(color), 16));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    // The button has no text, so the tooltip also serves as the name a screen reader speaks.
    button->setAccessibleName(toolTip);
    // The 14 px radius is half the 28 px side, so the hover highlight is a circle; change the two
    // together.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 14px; background: transparent; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 18); }"
                       "QToolButton:disabled { background: transparent; }"));
    return button;
}

}  // namespace orvelle
