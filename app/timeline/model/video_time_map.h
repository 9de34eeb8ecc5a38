#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "timeline/model/video_clip.h"

// How timeline time moves when the video clips change: old time (the layout before an edit) to
// new time (the layout after it). All times are ms; every stretch is half-open [start, end).

namespace orvelle {

// Old time [startMs, endMs) shows at new time t + shiftMs; without a shift its footage is gone.
struct MapSegment {
    double startMs = 0.0;
    double endMs = 0.0;  // may be +infinity
    std::optional<double> shiftMs;
};

// A part of an old span that survives, with where it lands.
struct MappedPiece {
    double startMs = 0.0;
    double endMs = 0.0;
    double mappedStartMs = 0.0;
    double mappedEndMs = 0.0;

    double shiftMs() const { return mappedStartMs - startMs; }
};

// Where an old span lands (new time).
struct MappedSpan {
    double startMs = 0.0;
    double endMs = 0.0;  // never below startMs
    // The earliest old time among the kept pieces.
    double keptFromMs = 0.0;
    // New time inside the span between groups of pieces kept whole, ascending: what lies there
    // came from no part of the span's old time.
    std::vector<std::pair<double, double>> openings;
    // How much old time the span holds: the kept pieces' lengths, and what an anchored start grew
    // over.
    double footageMs = 0.0;
    // Only one of several separated groups of pieces was kept.
    bool trimmed = false;
};

// Old time in which one clip of the old layout is the topmost picture.
struct VisibleSegment {
    VideoClip::Ptr clip;
    double startMs = 0.0;
    double endMs = 0.0;
};

struct AmbientPiece {
    double startMs = 0.0;
    double endMs = 0.0;
    double shiftMs = 0.0;
};

// How old time that no visible clip decides moves: a gap moves with the end of the main-track
// clip before it (not at all before the first one), and a deleted main-track clip pulls
// everything after it back by its length.
struct AmbientShift {
    // Ordered, contiguous from 0 to +infinity.
    std::vector<AmbientPiece> pieces;

    static AmbientShift fromLayouts(const VideoClipList& newClips, const VideoClipList& oldClips);

    // The pieces cut to [startMs, endMs); empty cuts left out.
    std::vector<AmbientPiece> piecesIn(double startMs, double endMs) const;
};

// The topmost clip over each stretch of old time, neighbouring stretches of one clip joined;
// gaps have no segment. Topmost: the highest track, then the strictly later start, then the
// earlier place in the list. One sweep over the clip edges: O(n log n).
std::vector<VisibleSegment> visibleSegmentsOf(const VideoClipList& clips);

// The map of one edit, built from the layouts after and before it.
class VideoTimeMap {
public:
    static VideoTimeMap fromLayouts(const VideoClipList& newClips, const VideoClipList& oldClips);

    // Ordered, disjoint, together covering [0, +infinity).
    const std::vector<MapSegment>& segments() const { return segments_; }
    // For each clip in both layouts: how far one of its source frames moved on the timeline; 0
    // when it lies on an upper track before or after.
    const std::unordered_map<std::string, double>& clipShifts() const { return clipShifts_; }

    // The surviving parts of [startMs, endMs), by old start. Bisects the segments.
    std::vector<MappedPiece> piecesIn(double startMs, double endMs) const;
    // Where [startMs, endMs) lands; none when nothing of it survives. An item that began at
    // `anchorExtendAtMs` keeps that start when the footage before it was revealed by the edit.
    std::optional<MappedSpan> mapSpan(double startMs, double endMs,
                                      std::optional<double> anchorExtendAtMs = std::nullopt) const;
    // New time that the map brings between two groups of pieces: footage inserted into a span.
    double contentBetweenGroups(const std::vector<std::vector<MappedPiece>>& groups) const;

    // The end of the stretch from 0 that the edit left where it was: old time [0, this) is
    // footage shown at the same time after the edit (0 when the edit moved time from the start).
    // A span inside it maps onto itself as one piece, so items there need no mapping.
    double unmovedUntilMs() const { return unmovedUntilMs_; }
    // The one shift of the footage over [startMs, endMs) when the edit kept all of it and moved
    // it alike (segments that meet end to end with one shift); none otherwise. Such a span lands
    // at [max(0, startMs + shift), endMs + shift), whole and untrimmed, as `mapSpan` finds it: the
    // items of a long timeline mostly lie so and need no mapping piece by piece.
    std::optional<double> shiftOver(double startMs, double endMs) const;

private:
    void add(double startMs, double endMs, std::optional<double> shiftMs);
    void addAmbient(const AmbientShift& ambient, double startMs, double endMs);
    // Sorts the kept segments by where they land, once the segments are final.
    void indexByNewTime();
    // Adds the new time of the kept footage over [loMs, hiMs) to `sumMs`, segment by segment.
    void addKeptFootageBetween(double loMs, double hiMs, double& sumMs) const;

    std::vector<MapSegment> segments_;
    // The kept segments with a finite landing, by new start (positions in `segments_`); the
    // longest of them in new time; the kept segments that land without a finite end, always read.
    // A span meets only the segments landing from its start less the longest on: a map of a long
    // timeline answers a span from a few segments instead of from all of them.
    std::vector<std::pair<double, std::size_t>> byNewStart_;
    double longestLandedMs_ = 0.0;
    std::vector<std::size_t> unboundedLandings_;
    std::unordered_map<std::string, double> clipShifts_;
    double unmovedUntilMs_ = 0.0;
};

// The pieces in groups that touch or overlap in new time (within 0.5 ms), by mapped start.
std::vector<std::vector<MappedPiece>> groupMappedPieces(std::vector<MappedPiece> pieces);

// The group of the largest extent in new time; between extents within 0.5 ms the one that comes
// first in new time.
const std::vector<MappedPiece>& largestPieceGroup(const std::vector<std::vector<MappedPiece>>& groups);

}  // namespace orvelle
