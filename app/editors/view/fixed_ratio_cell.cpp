#include "editors/view/fixed_ratio_cell.h"

#include <cmath>

namespace orvelle {

FixedRatioCell::FixedRatioCell(QWidget* child, double aspect, QWidget* parent)
    : QWidget(parent), child_(child), aspect_(aspect) {
    child->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int FixedRatioCell::heightForWidth(int width) const {
    return static_cast<int>(std::lround(width / aspect_));
}

QSize FixedRatioCell::sizeHint() const {
    return QSize(140, heightForWidth(140));
}

void FixedRatioCell::resizeEvent(QResizeEvent* event) {
    child_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace orvelle
