#pragma once

#include <QObject>

namespace orvelle {

// What a painter may carry so that the element showing it redraws with the same painter, without
// asking its repaint test: a playhead moving, a tile arriving in a cache. Lives on the thread that
// emits `changed()`; the element listens with a queued or direct connection as Qt decides.
class RepaintNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void notify() { emit changed(); }

signals:
    void changed();
};

}  // namespace orvelle
