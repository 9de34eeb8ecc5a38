#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>

namespace orvelle {

// What a scripted diagnostic harness needs of the program around it, injected so that tests can
// run its script on their own clock and read its lines.
struct HarnessHost {
    // A pause of that many milliseconds.
    std::function<QFuture<void>(int delayMs)> delay;
    // A monotonic clock in microseconds, for measuring playback time.
    std::function<int64_t()> clockUs;
    // One line to standard output.
    std::function<void(const QString& line)> print;
    // One line to the debug log.
    std::function<void(const QString& line)> log;
    // Whether the harness screen is still shown; status changes apply only then.
    std::function<bool()> mounted;
    // Ends the run through the program's window, with this exit code.
    std::function<void(int exitCode)> endProcess;
};

// Measures time while running, like a stopwatch: start and stop add up, reset clears (and keeps a
// running stopwatch running from now).
class HarnessStopwatch {
public:
    explicit HarnessStopwatch(std::function<int64_t()> clockUs) : clockUs_(std::move(clockUs)) {}

    void start() {
        if (!running_) {
            running_ = true;
            startedUs_ = clockUs_();
        }
    }
    void stop() {
        if (running_) {
            elapsedBeforeUs_ += clockUs_() - startedUs_;
            running_ = false;
        }
    }
    void reset() {
        elapsedBeforeUs_ = 0;
        if (running_) {
            startedUs_ = clockUs_();
        }
    }
    int64_t elapsedUs() const { return elapsedBeforeUs_ + (running_ ? clockUs_() - startedUs_ : 0); }
    bool running() const { return running_; }

private:
    std::function<int64_t()> clockUs_;
    bool running_ = false;
    int64_t startedUs_ = 0;
    int64_t elapsedBeforeUs_ = 0;
};

}  // namespace orvelle
