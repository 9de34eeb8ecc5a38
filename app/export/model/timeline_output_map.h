#pragma once

#include <optional>
#include <vector>

namespace orvelle {

// One stretch of timeline time that the exported file plays, and where in the file it starts.
struct TimelineOutputStretch {
    double timelineStartMs = 0.0;
    // After timelineStartMs; may be +infinity.
    double timelineEndMs = 0.0;
    double outputStartMs = 0.0;

    bool operator==(const TimelineOutputStretch&) const = default;
};

// Where timeline time plays in an export. The single-source export plays the timeline one to
// one; the timeline export drops the time no video clip covers, so its sound must be placed
// through the same lookup as its picture, or everything after a gap plays early.
class TimelineOutputMap {
public:
    // Every time plays at itself.
    static TimelineOutputMap oneToOne();
    // The stretches in timeline order, not overlapping; time outside them does not play. Empty
    // or inverted stretches are left out.
    static TimelineOutputMap fromStretches(std::vector<TimelineOutputStretch> stretches);

    bool isOneToOne() const { return oneToOne_; }

    // The output time of `timelineMs`; none for time that does not play.
    std::optional<double> outputMsAt(double timelineMs) const;

    // The parts of [startMs, endMs) that play, in order, each with the output time of its start.
    std::vector<TimelineOutputStretch> piecesOf(double startMs, double endMs) const;

private:
    bool oneToOne_ = true;
    std::vector<TimelineOutputStretch> stretches_;
};

}  // namespace orvelle
