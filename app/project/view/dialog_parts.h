#pragma once

class QLabel;
class QLayout;
class QString;
class QToolButton;
class QWidget;

namespace orvelle {

// Empties a layout the dialog rebuilds: its widgets leave the window at once, so a lookup sees only
// the new ones, and are freed once the event loop is idle (a widget may be the sender of the
// signal that asked for the rebuild).
void clearLayout(QLayout* layout);

// A glyph of the studio's icon font as a centred label.
QLabel* iconLabel(char16_t glyph, int pixelSize, QWidget* parent);
// A flat button showing a glyph of the studio's icon font, with a tooltip.
QToolButton* iconButton(char16_t glyph, const QString& tooltip, QWidget* parent);

}  // namespace orvelle
