#pragma once

namespace orvelle {

// The level meter's two values, both 0..1: a smoothed level and a decaying peak.
struct RecordingInputLevel {
    double level = 0.0;
    double peak = 0.0;

    bool operator==(const RecordingInputLevel&) const = default;
};

// Where one amplitude sample in dBFS pulls the level: 0 for -60 dB and below, negative infinity
// and anything that is not a number; 1 for 0 dB and above; linear between.
double recordingLevelTarget(double dbfs);

// The meter after one sample: the level moves 45 % of the way to the target; the peak follows a
// higher level at once and otherwise decays by 8 % a sample, never below the level.
RecordingInputLevel nextRecordingInputLevel(RecordingInputLevel current, double dbfs);

}  // namespace orvelle
