#pragma once

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <functional>

namespace orvelle {

class MethodChannelPreviewCompositionBackend;

// The composition harness's seek stress around the plan's first segment boundary: each cycle
// seeks eight times to alternate sides of it, ever further out, then plays into it from two
// seconds before; at the end it pauses at an odd offset before the boundary. It stops starting
// new steps once the screen is no longer shown; replies and waits run on the UI thread.
class CompositionSeekStress : public QObject {
    Q_OBJECT

public:
    struct Setup {
        int64_t boundaryUs = 0;
        int64_t endUs = 0;
        int cycles = 0;
    };

    CompositionSeekStress(MethodChannelPreviewCompositionBackend& backend, Setup setup,
                          std::function<QFuture<void>(int delayMs)> delay, std::function<bool()> shown,
                          QObject* parent = nullptr);

    // Runs every cycle and the closing pause; settles when done or at the first failed call.
    QFuture<void> run();

private:
    QFuture<void> runCycle(int cycle);
    QFuture<void> seekNear(int step);
    QFuture<void> playIntoBoundary(int cycle);
    QFuture<void> pauseAtOddOffset();

    MethodChannelPreviewCompositionBackend& backend_;
    const Setup setup_;
    const std::function<QFuture<void>(int)> delay_;
    const std::function<bool()> shown_;
};

}  // namespace orvelle
