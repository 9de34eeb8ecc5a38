/*
 * Small helpers shared by dialogs: one empties a layout that will be refilled, the others build
 * labels and buttons from icon font glyphs.
 */
#include "project/view/dialog_parts.h"

#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QWidget>

#include "theme/paint/studio_theme.h"

namespace orvelle {

void clearLayout(QLayout* layout) {
    // takeAt gives null once the layout is empty, which ends the loop; until then the next item
    // moves to index 0.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // A taken item no longer belongs to the layout, so it is freed here.
        delete item;
    }
}

QLabel* iconLabel(char16_t glyph, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(theme::iconText(glyph), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::materialIconFont(pixelSize));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QToolButton* iconButton(char16_t glyph, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(theme::iconText(glyph));
    button->setFont(theme::materialIconFont(20));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace orvelle
