/*
 * Maps dBFS samples to a meter's level and peak, each step using only the previous pair and the
 * new sample.
 */
#include "audio/model/recording_input_level.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

double recordingLevelTarget(double dbfs) {
    // A NaN would pass both range checks and then stay in the smoothed level for good.
    if (std::isnan(dbfs) || dbfs <= -60.0) {
        return 0.0;
    }
    if (dbfs >= 0.0) {
        return 1.0;
    }
    return std::min(std::max((dbfs + 60.0) / 60.0, 0.0), 1.0);
}

RecordingInputLevel nextRecordingInputLevel(RecordingInputLevel current, double dbfs) {
    // From level 0, a -30 dB sample has target 0.5 and gives 0.225.
    const double level = current.level + (recordingLevelTarget(dbfs) - current.level) * 0.45;
    const double peak = level >= current.peak ? level : std::max(current.peak * 0.92, level);
    return {level, peak};
}

}  // namespace orvelle
