#pragma once

#include <QAbstractAnimation>

namespace orvelle {

// Drives every Qt animation of the process from a clock the caller moves, so a test or a bench
// steps an animation through its frames without waiting on real time. Made before the animations
// it drives; while it lives no animation moves on its own.
class SteppedAnimationClock : public QAnimationDriver {
public:
    SteppedAnimationClock() { install(); }
    ~SteppedAnimationClock() override { uninstall(); }
    SteppedAnimationClock(const SteppedAnimationClock&) = delete;
    SteppedAnimationClock& operator=(const SteppedAnimationClock&) = delete;

    qint64 elapsed() const override { return nowMs_; }
    // Moves the clock on by `ms` and runs one frame of every running animation.
    void step(qint64 ms) {
        nowMs_ += ms;
        advance();
    }

private:
    qint64 nowMs_ = 0;
};

}  // namespace orvelle
