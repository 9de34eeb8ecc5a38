/*
 * Paints the combo box in two steps, the frame and arrow and then the label, so that the label's
 * text can be shortened in between.
 */
#include "theme/view/elided_combo_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace orvelle {

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {}

void ElidedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Only this paint's copy of the text is cut; the item and currentText() keep the whole name.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace orvelle
