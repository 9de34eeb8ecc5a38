#pragma once

#include <cstdint>
#include <string>

namespace orvelle {

// The "duration_ms_bucket" of "audio_recording_stopped", by the take's elapsed time:
// "lt_5s", "lt_30s", "lt_2m" or "gte_2m".
std::string recordingStoppedDurationBucket(int64_t elapsedMs);
// The "duration_ms_bucket" of "audio_recording_committed", by the probed length: "lt_30s" or "gte_30s".
std::string recordingCommittedDurationBucket(int64_t durationMs);

}  // namespace orvelle
