#pragma once

namespace orvelle {

// Where a frame sits in its text clip: the time since the clip's start and the clip's length, both
// in milliseconds. Every caller that draws a text overlay builds one per frame; the classic text
// painter and the animated-text timing read it.
struct TextClipTiming {
    double localMs = 0.0;
    double clipDurationMs = 0.0;

    bool operator==(const TextClipTiming&) const = default;
};

// How a clip's length is shared between entering, holding and leaving, in milliseconds.
struct TextPhaseDurations {
    double inMs = 0.0;
    double holdMs = 0.0;
    double outMs = 0.0;

    // Clips shorter than in + 2 s + out shrink all three parts in proportion, so a short clip still
    // plays both animations; longer clips keep the asked durations and hold for the rest. A clip of
    // 0 or less (or NaN) has no parts.
    static TextPhaseDurations split(double inMs, double outMs, double clipMs);

    bool operator==(const TextPhaseDurations&) const = default;
};

}  // namespace orvelle
