#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace orvelle {

// The music pane's chips: a rounded capsule on the surface with a divider-coloured outline and
// the text colour, or, highlighted, outline and text in the accent over a faint accent wash. The
// brief's chips only show; the starter chips are pressed, and a press lights their outline.
QLabel* aiBriefChip(const QString& text, bool highlighted, QWidget* parent);
QPushButton* aiStarterChip(const QString& text, QWidget* parent);

}  // namespace orvelle
