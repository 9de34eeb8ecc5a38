#pragma once

#include <QObject>

namespace orvelle {

// Whether an overlay drag is hovering over the video picture: the workspace's preview sets it
// while the picture would take the drop (it then draws its own drop preview), and the overlay
// library's floating drag preview hides meanwhile. Every drag start, cancel and end resets it.
// The root application object owns the one instance. UI thread only.
class OverlayPreviewDropHover : public QObject {
    Q_OBJECT

public:
    explicit OverlayPreviewDropHover(QObject* parent = nullptr) : QObject(parent) {}

    bool active() const { return active_; }
    // Notifies only on a change.
    void setActive(bool active);

signals:
    void changed();

private:
    bool active_ = false;
};

}  // namespace orvelle
