#pragma once

#include <string>
#include <vector>

#include "timeline/model/gps_staging_clip.h"

namespace orvelle {

// A stretch of a GPS track (track milliseconds) that a new binding has taken over, so the GPS lane
// no longer shows it.
struct ConsumedGpsSpan {
    std::string assetId;
    double startMs = 0.0;
    double endMs = 0.0;
};

// Staging pieces shorter than this vanish when spans are cut out of them.
inline constexpr double kMinimumGpsStagingPieceMs = 50.0;

// The staging clips with the spans of their own GPS asset cut out. A span counts for a clip when it
// overlaps the clip's source range (strictly: touching ends do not); each is cut, in list order,
// out of every piece still left, and a leftover of 50 ms or less vanishes. Every piece stays where
// that part of the track lay on the timeline; the first keeps the clip's id, the others get new
// ids and follow it in the list. A clip with nothing left is gone.
//
// Hands back `clips` itself when nothing changed; untouched clips keep their objects. Spans are
// grouped by asset once, so the work is linear in clips and spans plus the cuts made.
GpsStagingClipList gpsStagingClipsWithout(const GpsStagingClipList& clips, const std::vector<ConsumedGpsSpan>& spans);

}  // namespace orvelle
