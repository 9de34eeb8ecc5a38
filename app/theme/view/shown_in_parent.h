#pragma once

#include <QWidget>

namespace orvelle {

// Shows or hides `widget` only when that changes whether its parent shows it, so a refresh that
// keeps a part as it was never hides and shows it again (which would run the parent's layout and
// repaint for nothing).
inline void setShownInParent(QWidget* widget, bool shown) {
    if (widget->isVisibleTo(widget->parentWidget()) != shown) {
        widget->setVisible(shown);
    }
}

}  // namespace orvelle
