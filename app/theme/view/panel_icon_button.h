#pragma once

#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

namespace orvelle {

// A 28 x 28 px borderless button showing one 16 px icon glyph, with a tooltip.
QToolButton* panelIconButton(char16_t glyph, const QString& toolTip, QWidget* parent, QRgb color = 0xFF94A3B8);

}  // namespace orvelle
