#pragma once

#include <QString>

class QFrame;
class QPushButton;
class QWidget;

namespace orvelle {

// The looks the account panel's cards share (the rules themselves are in accountPanelStyleSheet).

// The rounded box of a card.
void styleAsAccountCard(QFrame* card, const QString& objectName);
// A small text link in the accent colour, drawn dim while inactive.
QPushButton* accountLinkButton(const QString& text, const QString& objectName, QWidget* parent);

// The account panel's rules on top of the settings editors' style sheet.
QString accountPanelStyleSheet();

}  // namespace orvelle
