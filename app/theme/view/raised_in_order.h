#pragma once

#include <QWidget>

#include <initializer_list>

namespace orvelle {

// Raises `widgets`, siblings, one after the other so the last ends on top, unless their parent
// already stacks them so at its top. Raising a widget that is not the topmost moves it in its
// parent's children and subtracts every opaque sibling from its area for the repaint, so a
// refresh that raises parts already in place would pay that for each part and repaint them.
inline void raiseInOrder(std::initializer_list<QWidget*> widgets) {
    if (widgets.size() == 0) {
        return;
    }
    const QWidget* parent = (*widgets.begin())->parentWidget();
    bool inPlace = parent != nullptr;
    if (inPlace) {
        const QObjectList& children = parent->children();
        if (children.size() < static_cast<qsizetype>(widgets.size())) {
            inPlace = false;
        } else {
            qsizetype at = children.size() - static_cast<qsizetype>(widgets.size());
            for (QWidget* widget : widgets) {
                inPlace = inPlace && children.at(at++) == widget;
            }
        }
    }
    if (inPlace) {
        return;
    }
    for (QWidget* widget : widgets) {
        widget->raise();
    }
}

}  // namespace orvelle
