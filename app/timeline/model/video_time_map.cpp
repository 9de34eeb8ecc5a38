#include "timeline/model/video_time_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

namespace orvelle {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Two new times closer than this meet.
constexpr double kTouchToleranceMs = 0.5;

double videoTimeMapEndOf(const VideoClip& clip) {
    return clip.timelineStartMs + clip.durationMs();
}

// A later clip with the same id replaces an earlier one.
std::unordered_map<std::string, const VideoClip*> clipsById(const VideoClipList& clips) {
    std::unordered_map<std::string, const VideoClip*> byId;
    byId.reserve(clips->size());
    for (const auto& clip : *clips) {
        byId[clip->clipId] = clip.get();
    }
    return byId;
}

const VideoClip* findClip(const std::unordered_map<std::string, const VideoClip*>& byId, const std::string& clipId) {
    const auto found = byId.find(clipId);
    return found == byId.end() ? nullptr : found->second;
}

AmbientShift ambientShiftOf(const std::unordered_map<std::string, const VideoClip*>& newById,
                            const VideoClipList& oldClips);

// The first of `ranges` (ordered, disjoint) whose end lies after `timeMs`.
template <typename Range>
typename std::vector<Range>::const_iterator firstEndingAfter(const std::vector<Range>& ranges, double timeMs) {
    return std::upper_bound(ranges.begin(), ranges.end(), timeMs,
                            [](double t, const Range& range) { return t < range.endMs; });
}

}  // namespace

// ---- Ambient shift

AmbientShift AmbientShift::fromLayouts(const VideoClipList& newClips, const VideoClipList& oldClips) {
    return ambientShiftOf(clipsById(newClips), oldClips);
}

namespace {

// The ambient shift with the new layout's clips already by id (the map reads them too).
AmbientShift ambientShiftOf(const std::unordered_map<std::string, const VideoClip*>& newById,
                            const VideoClipList& oldClips) {
    std::vector<const VideoClip*> mainTrack;
    for (const auto& clip : *oldClips) {
        // A clip without a finite start occupies no time.
        if (clip->trackIndex == 0 && std::isfinite(clip->timelineStartMs)) {
            mainTrack.push_back(clip.get());
        }
    }
    std::stable_sort(mainTrack.begin(), mainTrack.end(), [](const VideoClip* a, const VideoClip* b) {
        if (a->timelineStartMs != b->timelineStartMs) {
            return a->timelineStartMs < b->timelineStartMs;
        }
        return a->clipId < b->clipId;
    });

    AmbientShift ambient;
    const auto addPiece = [&ambient](double startMs, double endMs, double shiftMs) {
        if (startMs < endMs) {
            ambient.pieces.push_back({startMs, endMs, shiftMs});
        }
    };
    double coveredMs = 0.0;
    double shiftMs = 0.0;
    for (const VideoClip* old : mainTrack) {
        const double startMs = old->timelineStartMs;
        const double lengthMs = old->durationMs();
        const VideoClip* now = findClip(newById, old->clipId);
        addPiece(coveredMs, startMs, shiftMs);
        const double clipShiftMs =
            now ? (now->timelineStartMs - now->sourceInMs) - (startMs - old->sourceInMs) : shiftMs;
        addPiece(std::max(coveredMs, startMs), std::max(coveredMs, startMs + lengthMs), clipShiftMs);
        shiftMs = now ? videoTimeMapEndOf(*now) - (startMs + lengthMs) : shiftMs - lengthMs;
        coveredMs = std::max(coveredMs, startMs + lengthMs);
    }
    addPiece(coveredMs, kInfinity, shiftMs);
    return ambient;
}

}  // namespace

std::vector<AmbientPiece> AmbientShift::piecesIn(double startMs, double endMs) const {
    std::vector<AmbientPiece> cut;
    for (auto piece = firstEndingAfter(pieces, startMs); piece != pieces.end() && piece->startMs < endMs; ++piece) {
        const double from = std::max(startMs, piece->startMs);
        const double to = std::min(endMs, piece->endMs);
        if (from < to) {
            cut.push_back({from, to, piece->shiftMs});
        }
    }
    return cut;
}

// ---- Visible segments

namespace {

struct Covering {
    std::size_t position;
    int64_t trackIndex;
    double startMs;
};

// The topmost first: highest track, then the later start, then the earlier place in the list.
struct TopmostFirst {
    bool operator()(const Covering& a, const Covering& b) const {
        if (a.trackIndex != b.trackIndex) {
            return a.trackIndex > b.trackIndex;
        }
        if (a.startMs != b.startMs) {
            return a.startMs > b.startMs;
        }
        return a.position < b.position;
    }
};

}  // namespace

// Between two neighbouring edges no clip starts or ends, so the clips over the middle of the
// stretch are those started at or before its start and not ended by then: an ordered set of
// them gives the topmost at once instead of a walk over every clip per stretch.
std::vector<VisibleSegment> visibleSegmentsOf(const VideoClipList& clips) {
    std::vector<VisibleSegment> segments;
    const auto& list = *clips;
    std::vector<std::size_t> byStart;
    std::vector<double> edges;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (std::isfinite(list[i]->timelineStartMs)) {
            byStart.push_back(i);
            edges.push_back(list[i]->timelineStartMs);
            edges.push_back(videoTimeMapEndOf(*list[i]));
        }
    }
    if (byStart.empty()) {
        return segments;
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<std::size_t> byEnd = byStart;
    std::stable_sort(byStart.begin(), byStart.end(), [&list](std::size_t a, std::size_t b) {
        return list[a]->timelineStartMs < list[b]->timelineStartMs;
    });
    std::stable_sort(byEnd.begin(), byEnd.end(),
                     [&list](std::size_t a, std::size_t b) { return videoTimeMapEndOf(*list[a]) < videoTimeMapEndOf(*list[b]); });

    std::set<Covering, TopmostFirst> covering;
    std::size_t nextStarting = 0;
    std::size_t nextEnding = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const double x = edges[e];
        const double y = edges[e + 1];
        while (nextStarting < byStart.size() && list[byStart[nextStarting]]->timelineStartMs <= x) {
            const std::size_t i = byStart[nextStarting++];
            covering.insert(Covering{i, list[i]->trackIndex, list[i]->timelineStartMs});
        }
        while (nextEnding < byEnd.size() && videoTimeMapEndOf(*list[byEnd[nextEnding]]) <= x) {
            const std::size_t i = byEnd[nextEnding++];
            covering.erase(Covering{i, list[i]->trackIndex, list[i]->timelineStartMs});
        }
        // No clip covers the middle of a stretch that ends at infinity.
        if (covering.empty() || !std::isfinite(y)) {
            continue;
        }
        const VideoClip::Ptr& top = list[covering.begin()->position];
        if (!segments.empty() && segments.back().clip->clipId == top->clipId && segments.back().endMs == x) {
            segments.back().endMs = y;
        } else {
            segments.push_back({top, x, y});
        }
    }
    return segments;
}

// ---- Map

VideoTimeMap VideoTimeMap::fromLayouts(const VideoClipList& newClips, const VideoClipList& oldClips) {
    VideoTimeMap map;
    const auto newById = clipsById(newClips);
    for (const auto& old : *oldClips) {
        if (const VideoClip* now = findClip(newById, old->clipId)) {
            map.clipShifts_[old->clipId] =
                old->trackIndex > 0 || now->trackIndex > 0
                    ? 0.0
                    : (now->timelineStartMs - now->sourceInMs) - (old->timelineStartMs - old->sourceInMs);
        }
    }
    const AmbientShift ambient = ambientShiftOf(newById, oldClips);

    // Footage of a main-track clip that is gone leaves a hole; what an upper clip covered shows
    // the layer below again.
    const auto drop = [&](double startMs, double endMs, const VideoClip& old) {
        if (old.trackIndex == 0) {
            map.add(startMs, endMs, std::nullopt);
        } else {
            map.addAmbient(ambient, startMs, endMs);
        }
    };
    double cursorMs = 0.0;
    for (const VisibleSegment& segment : visibleSegmentsOf(oldClips)) {
        const VideoClip& old = *segment.clip;
        const double b = segment.startMs;
        const double e = segment.endMs;
        map.addAmbient(ambient, cursorMs, b);
        cursorMs = e;
        const VideoClip* now = findClip(newById, old.clipId);
        if (!now) {
            drop(b, e, old);
            continue;
        }
        // The part whose source frames the clip still shows.
        const double m = std::max(b, old.timelineStartMs + now->sourceInMs - old.sourceInMs);
        const double h = std::min(e, old.timelineStartMs + now->sourceOutMs - old.sourceInMs);
        if (m < h) {
            if (b < m) {
                drop(b, m, old);
            }
            map.add(m, h, map.clipShifts_.at(old.clipId));
            if (h < e) {
                drop(h, e, old);
            }
        } else if (b < e) {
            drop(b, e, old);
        }
    }
    map.addAmbient(ambient, cursorMs, kInfinity);
    if (map.segments_.empty()) {
        map.add(0.0, kInfinity, 0.0);
    }
    for (const MapSegment& segment : map.segments_) {
        if (!segment.shiftMs || *segment.shiftMs != 0.0 || segment.startMs != map.unmovedUntilMs_) {
            break;
        }
        map.unmovedUntilMs_ = segment.endMs;
    }
    map.indexByNewTime();
    return map;
}

void VideoTimeMap::indexByNewTime() {
    byNewStart_.clear();
    unboundedLandings_.clear();
    longestLandedMs_ = 0.0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const MapSegment& segment = segments_[i];
        if (!segment.shiftMs) {
            continue;
        }
        const double landedStartMs = segment.startMs + *segment.shiftMs;
        const double landedEndMs = segment.endMs + *segment.shiftMs;
        if (std::isfinite(landedStartMs) && std::isfinite(landedEndMs)) {
            byNewStart_.emplace_back(landedStartMs, i);
            longestLandedMs_ = std::max(longestLandedMs_, landedEndMs - landedStartMs);
        } else {
            unboundedLandings_.push_back(i);
        }
    }
    std::sort(byNewStart_.begin(), byNewStart_.end());
}

void VideoTimeMap::addKeptFootageBetween(double loMs, double hiMs, double& sumMs) const {
    const auto overlapMs = [&](const MapSegment& segment) {
        return std::max(0.0, std::min(hiMs, segment.endMs + *segment.shiftMs) -
                                 std::max(loMs, segment.startMs + *segment.shiftMs));
    };
    // The segments that can meet [lo, hi) land from lo less the longest landing on (and a
    // millisecond more, past any rounding), before hi; they are added in the order of the map,
    // as a walk over all of it adds them, so the sum comes out the same to the last bit.
    std::vector<std::size_t> meeting = unboundedLandings_;
    for (auto entry = std::lower_bound(byNewStart_.begin(), byNewStart_.end(),
                                       std::pair<double, std::size_t>(loMs - longestLandedMs_ - 1.0, 0));
         entry != byNewStart_.end() && entry->first < hiMs; ++entry) {
        meeting.push_back(entry->second);
    }
    std::sort(meeting.begin(), meeting.end());
    for (const std::size_t i : meeting) {
        sumMs += overlapMs(segments_[i]);
    }
}

void VideoTimeMap::add(double startMs, double endMs, std::optional<double> shiftMs) {
    segments_.push_back({startMs, endMs, shiftMs});
}

void VideoTimeMap::addAmbient(const AmbientShift& ambient, double startMs, double endMs) {
    if (!(startMs < endMs)) {
        return;
    }
    for (const AmbientPiece& piece : ambient.piecesIn(startMs, endMs)) {
        add(piece.startMs, piece.endMs, piece.shiftMs);
    }
}

std::optional<double> VideoTimeMap::shiftOver(double startMs, double endMs) const {
    if (!(startMs < endMs)) {
        return std::nullopt;
    }
    auto segment = firstEndingAfter(segments_, startMs);
    if (segment == segments_.end() || !segment->shiftMs || !std::isfinite(*segment->shiftMs) ||
        !(segment->startMs <= startMs)) {
        return std::nullopt;
    }
    const double shiftMs = *segment->shiftMs;
    // Along the segments that follow on without a gap and share the shift, to the span's end.
    while (segment->endMs < endMs) {
        const auto next = segment + 1;
        if (next == segments_.end() || next->startMs != segment->endMs || next->shiftMs != shiftMs) {
            return std::nullopt;
        }
        segment = next;
    }
    return shiftMs;
}

std::vector<MappedPiece> VideoTimeMap::piecesIn(double startMs, double endMs) const {
    std::vector<MappedPiece> pieces;
    for (auto segment = firstEndingAfter(segments_, startMs); segment != segments_.end() && segment->startMs < endMs;
         ++segment) {
        if (!segment->shiftMs) {
            continue;
        }
        const double from = std::max(startMs, segment->startMs);
        const double to = std::min(endMs, segment->endMs);
        if (from < to) {
            pieces.push_back({from, to, from + *segment->shiftMs, to + *segment->shiftMs});
        }
    }
    return pieces;
}

std::vector<std::vector<MappedPiece>> groupMappedPieces(std::vector<MappedPiece> pieces) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const MappedPiece& a, const MappedPiece& b) { return a.mappedStartMs < b.mappedStartMs; });
    std::vector<std::vector<MappedPiece>> groups;
    double reachMs = -kInfinity;
    for (const MappedPiece& piece : pieces) {
        if (groups.empty() || piece.mappedStartMs > reachMs + kTouchToleranceMs) {
            groups.emplace_back();
        }
        groups.back().push_back(piece);
        reachMs = std::max(reachMs, piece.mappedEndMs);
    }
    return groups;
}

namespace {

// Whether `groupMappedPieces` makes one group of these pieces: they come in new-time order
// already (its sort keeps them as they are) and each starts within the touch of the reach of
// those before it.
bool piecesFormOneGroup(const std::vector<MappedPiece>& pieces) {
    double reachMs = -kInfinity;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && (pieces[i].mappedStartMs < pieces[i - 1].mappedStartMs ||
                      pieces[i].mappedStartMs > reachMs + kTouchToleranceMs)) {
            return false;
        }
        reachMs = std::max(reachMs, pieces[i].mappedEndMs);
    }
    return true;
}

double groupStartMs(const std::vector<MappedPiece>& group) {
    double startMs = kInfinity;
    for (const MappedPiece& piece : group) {
        startMs = std::min(startMs, piece.mappedStartMs);
    }
    return startMs;
}

double groupEndMs(const std::vector<MappedPiece>& group) {
    double endMs = -kInfinity;
    for (const MappedPiece& piece : group) {
        endMs = std::max(endMs, piece.mappedEndMs);
    }
    return endMs;
}

}  // namespace

const std::vector<MappedPiece>& largestPieceGroup(const std::vector<std::vector<MappedPiece>>& groups) {
    const std::vector<MappedPiece>* chosen = nullptr;
    double chosenExtentMs = 0.0;
    for (const auto& group : groups) {
        const double extentMs = groupEndMs(group) - groupStartMs(group);
        if (!chosen || extentMs > chosenExtentMs + kTouchToleranceMs ||
            (std::abs(extentMs - chosenExtentMs) <= kTouchToleranceMs && groupStartMs(group) < groupStartMs(*chosen))) {
            chosen = &group;
            chosenExtentMs = extentMs;
        }
    }
    return *chosen;
}

double VideoTimeMap::contentBetweenGroups(const std::vector<std::vector<MappedPiece>>& groups) const {
    double insertedMs = 0.0;
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
        const double lo = groupEndMs(groups[g]);
        const double hi = groupStartMs(groups[g + 1]);
        if (lo >= hi) {
            continue;
        }
        addKeptFootageBetween(lo, hi, insertedMs);
    }
    return insertedMs;
}

std::optional<MappedSpan> VideoTimeMap::mapSpan(double startMs, double endMs,
                                                std::optional<double> anchorExtendAtMs) const {
    if (!(startMs < endMs)) {
        return std::nullopt;
    }
    const std::vector<MappedPiece> pieces = piecesIn(startMs, endMs);
    if (pieces.empty()) {
        return std::nullopt;
    }
    // Most items lie on one stretch of footage, or on neighbouring clips that moved together:
    // pieces already in new-time order that touch all the way are one group, read without
    // sorting or grouping them.
    const auto groups =
        piecesFormOneGroup(pieces) ? std::vector<std::vector<MappedPiece>>{} : groupMappedPieces(pieces);
    bool keepAll = groups.empty() || groups.size() == 1;
    if (!keepAll) {
        // Several groups stay one span when their order is unchanged and the map put nothing
        // between them that was not already between them: the footage only closed up.
        bool inOrder = true;
        double oldGapsMs = 0.0;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            if (pieces[i].mappedStartMs < pieces[i - 1].mappedStartMs - kTouchToleranceMs) {
                inOrder = false;
            }
            oldGapsMs += std::max(0.0, pieces[i].startMs - pieces[i - 1].endMs);
        }
        keepAll = inOrder && contentBetweenGroups(groups) <= oldGapsMs + kTouchToleranceMs;
    }
    const std::vector<MappedPiece>& kept = keepAll ? pieces : largestPieceGroup(groups);

    MappedSpan span;
    span.trimmed = !keepAll;
    span.startMs = std::max(0.0, groupStartMs(kept));
    span.keptFromMs = kInfinity;
    for (const MappedPiece& piece : kept) {
        span.keptFromMs = std::min(span.keptFromMs, piece.startMs);
        span.footageMs += piece.endMs - piece.startMs;
    }
    if (anchorExtendAtMs && std::abs(startMs - *anchorExtendAtMs) < kTouchToleranceMs && startMs < span.startMs) {
        span.footageMs += span.startMs - startMs;
        span.startMs = startMs;
    }
    span.endMs = std::max(groupEndMs(kept), span.startMs);
    if (keepAll) {
        for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
            const double lo = groupEndMs(groups[g]);
            const double hi = groupStartMs(groups[g + 1]);
            if (lo < hi) {
                span.openings.emplace_back(lo, hi);
            }
        }
    }
    return span;
}

}  // namespace orvelle
