/*
 * Collects a window's visible push buttons at any depth and sorts them by screen position.
 */
#include "support/button_order.h"

#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace orvelle::testing {

std::vector<QPushButton*> shownButtonsLeftToRight(const QWidget& window) {
    std::vector<QPushButton*> buttons;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->isVisible()) {
            buttons.push_back(button);
        }
    }
    // Global coordinates make buttons with different parents comparable; only x counts, so buttons
    // sharing an x come in no fixed order.
    std::sort(buttons.begin(), buttons.end(), [](const QPushButton* a, const QPushButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    return buttons;
}

QStringList shownButtonTextsLeftToRight(const QWidget& window) {
    QStringList texts;
    for (const QPushButton* button : shownButtonsLeftToRight(window)) {
        texts << button->text();
    }
    return texts;
}

}  // namespace orvelle::testing
