/*
 * Keeps a widget at a fixed width-to-height ratio by answering the layout's height-for-width
 * questions and stretching the child over the cell on each resize.
 */
#include "editors/view/fixed_ratio_cell.h"

#include <cmath>

namespace orvelle {

FixedRatioCell::FixedRatioCell(QWidget* child, double aspect, QWidget* parent)
    : QWidget(parent), child_(child), aspect_(aspect) {
    if (child) {
        child->setParent(this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts consult heightForWidth through this policy flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

FixedRatioCell::FixedRatioCell(double widthToHeight, QWidget* parent) : FixedRatioCell(nullptr, widthToHeight, parent) {}

// Needs a non-null child, which takes the cell's size at the next resizeEvent.
void FixedRatioCell::setChild(QWidget* child) {
    child_ = child;
    if (child->parentWidget() != this) {
        child->setParent(this);
    }
}

int FixedRatioCell::heightForWidth(int width) const {
    // Rounds to the nearest pixel: width 140 at an aspect of 1.6 gives 87.5, so 88.
    return static_cast<int>(std::lround(width / aspect_));
}

QSize FixedRatioCell::sizeHint() const {
    return QSize(140, heightForWidth(140));
}

void FixedRatioCell::resizeEvent(QResizeEvent* event) {
    if (child_) {
        child_->setGeometry(rect());
    }
    QWidget::resizeEvent(event);
}

}  // namespace orvelle
