#pragma once

#include <QStringList>

#include <vector>

class QPushButton;
class QWidget;

namespace orvelle::testing {

// The shown push buttons inside `window`, as they stand on screen from left to right.
std::vector<QPushButton*> shownButtonsLeftToRight(const QWidget& window);

// Their texts, in that order.
QStringList shownButtonTextsLeftToRight(const QWidget& window);

}  // namespace orvelle::testing
