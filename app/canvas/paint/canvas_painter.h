#pragma once

#include <typeinfo>

#include <QSizeF>

namespace orvelle {

class Canvas;
class RepaintNotifier;

// What every painter offers: draw into a canvas of a given size (the painter scales its own design
// space into it), and say whether it must draw again when it replaces `previous`.
class CanvasPainter {
public:
    virtual ~CanvasPainter() = default;

    virtual void paint(Canvas& canvas, const QSizeF& size) const = 0;

    // True when this painter draws differently from `previous`. A painter of another class always
    // repaints; within one class the class decides.
    bool needsRepaint(const CanvasPainter& previous) const {
        if (typeid(*this) != typeid(previous)) {
            return true;
        }
        return shouldRepaint(previous);
    }

    // A notifier whose `changed()` makes the element showing this painter draw it again, whatever
    // the repaint test says. Most painters carry none.
    virtual const RepaintNotifier* repaintNotifier() const { return nullptr; }

protected:
    // Called only with a painter of the same class.
    virtual bool shouldRepaint(const CanvasPainter& previous) const = 0;
};

}  // namespace orvelle
