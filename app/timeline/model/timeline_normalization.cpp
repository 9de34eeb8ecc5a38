#include "timeline/model/timeline_normalization.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/clamp.h"

namespace orvelle {

namespace {

constexpr double kCutToleranceMs = 0.5;
constexpr double kVideoOverlapToleranceMs = 1e-6;

// NaN starts sort last, so the order stays one that sorting and binary search can rely on.
bool startBefore(double a, double b) {
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a < b;
}

// Row (or track) order, then start order; enough to group a row's clips and walk them in time.
template <typename Clip>
bool trackThenStartBefore(const Clip& a, const Clip& b) {
    if (a.trackIndex != b.trackIndex) {
        return a.trackIndex < b.trackIndex;
    }
    return startBefore(a.timelineStartMs, b.timelineStartMs);
}

template <typename Clip>
std::vector<const Clip*> orderedByTrackThenStart(const std::vector<std::shared_ptr<const Clip>>& clips) {
    std::vector<const Clip*> ordered;
    ordered.reserve(clips.size());
    for (const auto& clip : clips) {
        ordered.push_back(clip.get());
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Clip* a, const Clip* b) { return trackThenStartBefore(*a, *b); });
    return ordered;
}

// Positions into `clips` in trackThenStartBefore order, equal ones by clip id in the given
// direction.
enum class IdOrder { ascending, descending };
template <typename Clip>
std::vector<std::size_t> placementOrder(const std::vector<std::shared_ptr<const Clip>>& clips, IdOrder idOrder) {
    std::vector<std::size_t> order(clips.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&clips, idOrder](std::size_t a, std::size_t b) {
        const Clip& x = *clips[a];
        const Clip& y = *clips[b];
        if (trackThenStartBefore(x, y)) {
            return true;
        }
        if (trackThenStartBefore(y, x)) {
            return false;
        }
        return idOrder == IdOrder::ascending ? x.clipId < y.clipId : x.clipId > y.clipId;
    });
    return order;
}

// The occupied spans of one overlay row. A span [from, to) is blocked when some span o has
// from < o.end and to > o.start. The spans are kept sorted by start with the running maximum
// of their ends, so that test is one binary search instead of a walk over the row.
class RowOccupancy {
public:
    void add(double startMs, double endMs) {
        const auto at = std::upper_bound(starts_.begin(), starts_.end(), startMs, startBefore);
        const auto index = static_cast<std::size_t>(at - starts_.begin());
        starts_.insert(at, startMs);
        ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(index), endMs);
        maxEnds_.resize(starts_.size());
        // std::max keeps the running value over a NaN end, which blocks nothing.
        double running = index == 0 ? -std::numeric_limits<double>::infinity() : maxEnds_[index - 1];
        for (std::size_t i = index; i < starts_.size(); ++i) {
            running = std::max(running, ends_[i]);
            maxEnds_[i] = running;
        }
        inAddedOrder_.emplace_back(startMs, endMs);
    }

    bool blocks(double fromMs, double toMs) const {
        const auto count = static_cast<std::size_t>(
            std::partition_point(starts_.begin(), starts_.end(), [toMs](double start) { return start < toMs; }) -
            starts_.begin());
        return count > 0 && maxEnds_[count - 1] > fromMs;
    }

    // The spans in the order they were added.
    const std::vector<std::pair<double, double>>& spans() const { return inAddedOrder_; }
    // The spans by start, and their ends.
    const std::vector<double>& starts() const { return starts_; }
    const std::vector<double>& ends() const { return ends_; }

private:
    std::vector<double> starts_;
    std::vector<double> ends_;
    std::vector<double> maxEnds_;
    std::vector<std::pair<double, double>> inAddedOrder_;
};

// How many spans on either side of the wanted start (by start) are tried for a free start before
// the walk over the whole row.
constexpr std::size_t kNearbySpans = 8;

// The distance from `wanted` of a free candidate among those of the spans whose starts lie
// nearest it; infinity when none of them is free. The answer lies no farther away.
double nearbyFreeDistance(const RowOccupancy& row, double durationMs, double wanted) {
    const std::vector<double>& starts = row.starts();
    const std::vector<double>& ends = row.ends();
    const auto at =
        static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), wanted, startBefore) - starts.begin());
    const std::size_t from = at > kNearbySpans ? at - kNearbySpans : 0;
    const std::size_t to = std::min(starts.size(), at + kNearbySpans);
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = from; i < to; ++i) {
        for (const double candidate : {std::max(0.0, starts[i] - durationMs), ends[i]}) {
            const double distance = std::abs(candidate - wanted);
            if (distance < nearest && !row.blocks(candidate, candidate + durationMs)) {
                nearest = distance;
            }
        }
    }
    return nearest;
}

double freeStartIn(const RowOccupancy& row, double durationMs, double wantedStartMs) {
    const double wanted = std::max(0.0, wantedStartMs);
    if (durationMs <= 0.0 || !row.blocks(wanted, wanted + durationMs)) {
        return wanted;
    }
    std::optional<double> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    // A free start found among the spans near the wanted one bounds the answer: candidates
    // farther away than it are never tried (most of a long row), the nearer ones as before.
    const double reachMs = nearbyFreeDistance(row, durationMs, wanted);
    // Candidates in order; a later one wins only when strictly nearer, so repeats change nothing.
    const auto consider = [&](double candidate) {
        const double distance = std::abs(candidate - wanted);
        if (distance <= reachMs && distance < bestDistance && !row.blocks(candidate, candidate + durationMs)) {
            best = candidate;
            bestDistance = distance;
        }
    };
    consider(0.0);
    consider(wanted);
    double latestEnd = -std::numeric_limits<double>::infinity();
    for (const auto& [startMs, endMs] : row.spans()) {
        consider(std::max(0.0, startMs - durationMs));
        consider(endMs);
        latestEnd = std::max(latestEnd, endMs);
    }
    if (best) {
        return *best;
    }
    return latestEnd;
}

// Whether two clips of one row overlap, checked row by row in start order against the clips
// before: O(n log n). In that order the clips before one are a row's occupancy as `RowOccupancy`
// keeps it, by start with the running maximum of their ends, so the test of each clip is
// `RowOccupancy::blocks` on the clips read so far without building one for every row.
bool anyOverlayOverlap(const std::vector<OverlayClip::Ptr>& clips) {
    const std::vector<const OverlayClip*> ordered = orderedByTrackThenStart(clips);
    // For the row being read: its first clip's place in `ordered`, and the running maximum of
    // the ends from it.
    std::size_t rowBegin = 0;
    std::vector<double> maxEnds;
    maxEnds.reserve(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const OverlayClip& clip = *ordered[i];
        if (i > 0 && ordered[i - 1]->trackIndex != clip.trackIndex) {
            rowBegin = i;
            maxEnds.clear();
        }
        // The clips before it in its row that start before it ends.
        const auto before = std::partition_point(
            ordered.begin() + static_cast<std::ptrdiff_t>(rowBegin), ordered.begin() + static_cast<std::ptrdiff_t>(i),
            [&clip](const OverlayClip* o) { return o->timelineStartMs < clip.timelineEndMs; });
        const auto count = static_cast<std::size_t>(before - ordered.begin()) - rowBegin;
        if (count > 0 && maxEnds[count - 1] > clip.timelineStartMs) {
            return true;
        }
        // std::max keeps the running value over a NaN end, which blocks nothing.
        maxEnds.push_back(
            std::max(maxEnds.empty() ? -std::numeric_limits<double>::infinity() : maxEnds.back(), clip.timelineEndMs));
    }
    return false;
}

double videoEndMs(const VideoClip& clip) {
    return clip.timelineStartMs + clip.durationMs();
}

double videoOverlapMs(const VideoClip& a, const VideoClip& b) {
    return std::min(videoEndMs(a), videoEndMs(b)) - std::max(a.timelineStartMs, b.timelineStartMs);
}

// Whether two clips of one video track overlap by more than the tolerance. In start order, the
// largest overlap of a clip with the clips before it is with the one that ends last.
bool anyVideoOverlap(const std::vector<VideoClip::Ptr>& clips) {
    const std::vector<const VideoClip*> ordered = orderedByTrackThenStart(clips);
    const VideoClip* latestEnding = nullptr;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const VideoClip* clip = ordered[i];
        if (i > 0 && ordered[i - 1]->trackIndex != clip->trackIndex) {
            latestEnding = nullptr;
        }
        if (latestEnding && videoOverlapMs(*latestEnding, *clip) > kVideoOverlapToleranceMs) {
            return true;
        }
        if (!latestEnding || videoEndMs(*clip) > videoEndMs(*latestEnding)) {
            latestEnding = clip;
        }
    }
    return false;
}

}  // namespace

Timeline::Ptr normalizeTimeline(const Timeline::Ptr& timeline, std::set<int64_t>& hiddenOverlayTracks) {
    return pruneTransitions(compactOverlayTracks(compactVideoTrackIndices(timeline), hiddenOverlayTracks));
}

Timeline::Ptr compactVideoTrackIndices(const Timeline::Ptr& timeline) {
    const auto& clips = *timeline->videoClips;
    if (clips.empty()) {
        return timeline;
    }
    std::set<int64_t> upperTracks;
    bool anyNegative = false;
    for (const auto& clip : clips) {
        if (clip->trackIndex > 0) {
            upperTracks.insert(clip->trackIndex);
        } else if (clip->trackIndex < 0) {
            anyNegative = true;
        }
    }
    const bool gapless = upperTracks.empty() || *upperTracks.rbegin() == static_cast<int64_t>(upperTracks.size());
    if (gapless && !anyNegative) {
        return timeline;
    }
    std::unordered_map<int64_t, int64_t> newIndexOf;
    int64_t next = 1;
    for (const int64_t track : upperTracks) {
        newIndexOf.emplace(track, next++);
    }
    std::vector<VideoClip::Ptr> renumbered;
    renumbered.reserve(clips.size());
    for (const auto& clip : clips) {
        const int64_t newIndex = clip->trackIndex > 0 ? newIndexOf.at(clip->trackIndex) : 0;
        renumbered.push_back(newIndex == clip->trackIndex ? clip : clip->copyWith({.trackIndex = newIndex}));
    }
    return timeline->copyWith({.videoClips = makeSharedList(std::move(renumbered))});
}

Timeline::Ptr compactOverlayTracks(const Timeline::Ptr& timeline, std::set<int64_t>& hiddenOverlayTracks) {
    const auto& clips = *timeline->overlayClips;
    std::set<int64_t> usedRows;
    for (const auto& clip : clips) {
        usedRows.insert(clip->trackIndex);
    }
    std::unordered_map<int64_t, int64_t> newIndexOf;
    bool renumber = false;
    int64_t next = 0;
    for (const int64_t row : usedRows) {
        newIndexOf.emplace(row, next);
        renumber = renumber || row != next;
        ++next;
    }

    const bool hiddenHasUnused = std::any_of(hiddenOverlayTracks.begin(), hiddenOverlayTracks.end(),
                                             [&usedRows](int64_t row) { return !usedRows.contains(row); });
    if (renumber || hiddenHasUnused) {
        std::set<int64_t> rebuilt;
        for (const int64_t row : hiddenOverlayTracks) {
            if (const auto found = newIndexOf.find(row); found != newIndexOf.end()) {
                rebuilt.insert(found->second);
            }
        }
        hiddenOverlayTracks = std::move(rebuilt);
    }

    const auto& policies = timeline->overlayTelemetryPolicies;
    OverlayClipList result = timeline->overlayClips;
    if (renumber || !policies.empty()) {
        std::vector<OverlayClip::Ptr> updated;
        updated.reserve(clips.size());
        for (const auto& clip : clips) {
            OverlayClip::Changes changes;
            const int64_t newIndex = newIndexOf.at(clip->trackIndex);
            if (newIndex != clip->trackIndex) {
                changes.trackIndex = newIndex;
            }
            if (!clip->telemetryPolicy.isPreferred()) {
                // The policy stored under the clip's old row.
                if (const auto stored = policies.find(clip->trackIndex);
                    stored != policies.end() && stored->second.isPreferred()) {
                    changes.telemetryPolicy = stored->second;
                }
            }
            const bool changed = changes.trackIndex || changes.telemetryPolicy;
            updated.push_back(changed ? clip->copyWith(changes) : clip);
        }
        result = makeSharedList(std::move(updated));
    }
    const OverlayClipList separated = separateOverlappingOverlayClips(result);

    const int64_t trackCount = std::max<int64_t>(1, static_cast<int64_t>(usedRows.size()));
    if (!renumber && policies.empty() && separated == result && trackCount == timeline->overlayTrackCount) {
        return timeline;
    }
    return timeline->copyWith({.overlayClips = separated,
                               .overlayTelemetryPolicies = std::map<int64_t, OverlayTelemetryPolicy>{},
                               .overlayTrackCount = trackCount});
}

OverlayClipList separateOverlappingOverlayClips(const OverlayClipList& clips) {
    if (!anyOverlayOverlap(*clips)) {
        return clips;
    }
    const auto& list = *clips;
    const std::vector<std::size_t> order = placementOrder(list, IdOrder::ascending);

    // The clips placed so far, per row; a clip never counts against an earlier one of its id.
    struct PlacedRow {
        RowOccupancy occupancy;
        std::vector<OverlayClip::Ptr> clips;
        // Views of the ids of `clips`, which hold the clips until the placement ends.
        std::unordered_set<std::string_view> ids;
    };
    std::map<int64_t, PlacedRow> rows;
    std::vector<OverlayClip::Ptr> placed(list);
    bool anyMoved = false;
    for (const std::size_t index : order) {
        const OverlayClip::Ptr& clip = list[index];
        PlacedRow& row = rows[clip->trackIndex];
        const double durationMs = std::max(0.0, clip->timelineEndMs - clip->timelineStartMs);
        const double startMs =
            row.ids.contains(clip->clipId)
                ? freeOverlayStartMs(clip->clipId, clip->trackIndex, durationMs, clip->timelineStartMs, row.clips)
                : freeStartIn(row.occupancy, durationMs, clip->timelineStartMs);
        OverlayClip::Ptr result = clip;
        if (startMs != clip->timelineStartMs) {
            result = clip->copyWith({.timelineStartMs = startMs, .timelineEndMs = startMs + durationMs});
            anyMoved = true;
        }
        // Matched by position, so clips that share an id keep their own placement.
        placed[index] = result;
        row.occupancy.add(result->timelineStartMs, result->timelineEndMs);
        row.clips.push_back(result);
        row.ids.insert(result->clipId);
    }
    // Overlaps with clips of zero length move nothing.
    return anyMoved ? makeSharedList(std::move(placed)) : clips;
}

double freeOverlayStartMs(std::string_view clipId, int64_t trackIndex, double durationMs, double wantedStartMs,
                          const std::vector<OverlayClip::Ptr>& clips) {
    RowOccupancy row;
    for (const auto& clip : clips) {
        if (clip->trackIndex == trackIndex && clip->clipId != clipId) {
            row.add(clip->timelineStartMs, clip->timelineEndMs);
        }
    }
    return freeStartIn(row, durationMs, wantedStartMs);
}

Timeline::Ptr pruneTransitions(const Timeline::Ptr& timeline) {
    const auto& transitions = *timeline->transitions;
    if (transitions.empty()) {
        return timeline;
    }
    // A repeated clip id: the later clip counts.
    std::unordered_map<std::string_view, const VideoClip*> clipsById;
    for (const auto& clip : *timeline->videoClips) {
        clipsById.insert_or_assign(clip->clipId, clip.get());
    }
    const auto clipNamed = [&clipsById](const std::optional<std::string>& id) -> const VideoClip* {
        if (!id) {
            return nullptr;
        }
        const auto found = clipsById.find(*id);
        return found == clipsById.end() ? nullptr : found->second;
    };

    std::set<std::pair<TimelineTransitionKind, std::string>> keptFades;
    std::set<std::pair<std::string, std::string>> keptPairs;
    std::vector<TimelineTransition::Ptr> kept;
    kept.reserve(transitions.size());
    for (const auto& transition : transitions) {
        if (transition->kind == TimelineTransitionKind::fadeIn || transition->kind == TimelineTransitionKind::fadeOut) {
            const auto& clipId = transition->kind == TimelineTransitionKind::fadeIn ? transition->incomingClipId
                                                                                    : transition->outgoingClipId;
            if (!clipNamed(clipId) || !keptFades.emplace(transition->kind, *clipId).second) {
                continue;
            }
        } else {
            const VideoClip* outgoing = clipNamed(transition->outgoingClipId);
            const VideoClip* incoming = clipNamed(transition->incomingClipId);
            if (!outgoing || !incoming || outgoing->trackIndex != incoming->trackIndex ||
                !(std::abs(videoEndMs(*outgoing) - incoming->timelineStartMs) <= kCutToleranceMs) ||
                !keptPairs.emplace(outgoing->clipId, incoming->clipId).second) {
                continue;
            }
        }
        kept.push_back(transition);
    }
    if (kept.size() == transitions.size()) {
        return timeline;
    }
    return timeline->copyWith({.transitions = makeSharedList(std::move(kept))});
}

Timeline::Ptr separateOverlappingVideoClips(const Timeline::Ptr& timeline) {
    const auto& clips = *timeline->videoClips;
    if (!anyVideoOverlap(clips)) {
        return timeline;
    }
    const std::vector<std::size_t> order = placementOrder(clips, IdOrder::descending);

    std::map<int64_t, std::vector<std::size_t>> clipsOfTrack;
    for (const std::size_t index : order) {
        clipsOfTrack[clips[index]->trackIndex].push_back(index);
    }
    std::vector<int64_t> newTrackOf(clips.size());
    int64_t shift = 0;
    for (const int64_t track : videoTrackIndices(*timeline)) {
        const auto found = clipsOfTrack.find(track);
        if (found == clipsOfTrack.end()) {
            continue;
        }
        const std::vector<std::size_t>& trackClips = found->second;
        int64_t largestRaise = 0;
        for (std::size_t k = 0; k < trackClips.size(); ++k) {
            const std::size_t index = trackClips[k];
            // Saturating: clips of a damaged project may sit on any track.
            int64_t target = saturatingAdd(track, shift);
            for (std::size_t earlier = 0; earlier < k; ++earlier) {
                if (videoOverlapMs(*clips[trackClips[earlier]], *clips[index]) > kVideoOverlapToleranceMs) {
                    target = std::max(target, saturatingAdd(newTrackOf[trackClips[earlier]], 1));
                }
            }
            newTrackOf[index] = target;
            largestRaise = std::max(largestRaise, saturatingSubtract(target, saturatingAdd(track, shift)));
        }
        shift = saturatingAdd(shift, largestRaise);
    }

    std::vector<VideoClip::Ptr> moved;
    moved.reserve(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
        moved.push_back(newTrackOf[i] == clips[i]->trackIndex ? clips[i]
                                                              : clips[i]->copyWith({.trackIndex = newTrackOf[i]}));
    }
    return timeline->copyWith({.videoClips = makeSharedList(std::move(moved))});
}

std::vector<int64_t> videoTrackIndices(const Timeline& timeline) {
    std::set<int64_t> tracks;
    for (const auto& clip : *timeline.videoClips) {
        tracks.insert(clip->trackIndex);
    }
    std::vector<int64_t> indices;
    if (!tracks.empty() && !tracks.contains(0)) {
        indices.push_back(0);
    }
    indices.insert(indices.end(), tracks.begin(), tracks.end());
    return indices;
}

}  // namespace orvelle
