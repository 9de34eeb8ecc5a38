#include "compositor/device_clock_judge.h"

namespace orvelle::runner {

DeviceClockJudge::Verdict DeviceClockJudge::Observe(double hostNowSeconds, double deviceSeconds) {
    if (verdict_ != Verdict::judging) {
        return verdict_;
    }
    const double elapsed = hostNowSeconds - startedAtSeconds_;
    // Ahead is checked first: a racing device is ahead by far whenever it is first looked at.
    if (deviceSeconds > elapsed + kSlackSeconds) {
        verdict_ = Verdict::runsFast;
    } else if (elapsed >= kJudgingSeconds) {
        verdict_ = Verdict::realTime;
    }
    return verdict_;
}

}  // namespace orvelle::runner
