/*
 * Sorts a take's milliseconds into coarse labels with inclusive upper limits, so 4999 is "lt_5s",
 * 5000 is "lt_30s", and a negative time is "lt_5s".
 */
#include "audio/model/recording_duration_bucket.h"

namespace orvelle {

std::string recordingStoppedDurationBucket(int64_t elapsedMs) {
    if (elapsedMs <= 4999) {
        return "lt_5s";
    }
    if (elapsedMs <= 29999) {
        return "lt_30s";
    }
    if (elapsedMs <= 119999) {
        return "lt_2m";
    }
    return "gte_2m";
}

std::string recordingCommittedDurationBucket(int64_t durationMs) {
    return durationMs > 29999 ? "gte_30s" : "lt_30s";
}

}  // namespace orvelle
