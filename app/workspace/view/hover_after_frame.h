#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace orvelle {

// A widget's hover flag that changes after the current frame: a pointer that crosses an edge
// and comes back within one frame changes nothing on screen. `apply` gets the last wanted value
// once per frame; it decides itself whether that is a change. UI thread only.
class HoverAfterFrame {
public:
    HoverAfterFrame(QObject* owner, std::function<void(bool)> apply) : owner_(owner), apply_(std::move(apply)) {}

    void request(bool hovered) {
        wanted_ = hovered;
        if (posted_) {
            return;
        }
        posted_ = true;
        QTimer::singleShot(0, owner_, [this] {
            posted_ = false;
            apply_(wanted_);
        });
    }
    // A change made at once (a press) is what a pending request would otherwise undo.
    void appliedNow(bool hovered) { wanted_ = hovered; }

private:
    QObject* owner_;
    std::function<void(bool)> apply_;
    bool wanted_ = false;
    bool posted_ = false;
};

}  // namespace orvelle
