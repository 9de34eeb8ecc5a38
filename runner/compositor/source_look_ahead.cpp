/*
 * Decides on each tick which source decoders to warm up and which to give back, working from the
 * plan, the timeline time and the provider map. PrimeLookAhead walks the segments that overlap the
 * coming eight seconds, turns each layer's timeline position into a source time and asks its
 * provider to prime there. RetireIdleSources uses the same horizon to find the sources still
 * needed and hands at most one idle source per call to RetireOrTrim. The idle records persist
 * between calls in SourceRetirement, while PrimeLookAhead keeps nothing.
 */
#include "compositor/source_look_ahead.h"

#include <algorithm>
#include <optional>
#include <set>

#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

constexpr int64_t kLookAheadHorizonUs = 8'000'000;
constexpr int64_t kEntryWarningUs = 2'500'000;
constexpr int64_t kPostBoundaryReachUs = 2'000'000;
constexpr int64_t kOnScreenPrimeWindowUs = 10'000'000;
constexpr int64_t kLookAheadPrimeWindowUs = 1'300'000;
// Open decoders a playing session keeps before it retires the ones it has passed.
constexpr std::size_t kPlayingOpenReaderAllowance = 8;

// Segments are half-open, so at a shared boundary the later one is found; null in a gap or outside
// the plan.
const PlanSegment* SegmentAtTime(const CompositionPlanModel& plan, int64_t t) {
    for (const PlanSegment& segment : plan.segments) {
        if (segment.startUs <= t && t < segment.endUs) {
            return &segment;
        }
    }
    return nullptr;
}

bool SegmentShowsSource(const PlanSegment* segment, const std::string& sourceId) {
    return segment != nullptr && std::any_of(segment->videoLayers.begin(), segment->videoLayers.end(),
                                             [&](const PlanVideoLayer& layer) { return layer.sourceId == sourceId; });
}

void RetireOrTrim(const ProviderMap& providers, const std::optional<std::string>& id) {
    if (!id) {
        return;
    }
    const auto found = providers.find(*id);
    if (found == providers.end() || !found->second) {
        return;
    }
    // Trimming the pool is the fallback for a provider whose reader was not retired. An id without
    // a provider is ignored.
    if (!found->second->retireReader()) {
        found->second->trimPool();
    }
}

}  // namespace

void PrimeLookAhead(const CompositionPlanModel& plan, int64_t t, bool recentBoundary, const ProviderMap& providers) {
    const PlanSegment* current = SegmentAtTime(plan, t);
    const int64_t horizon = SaturatedAdd(t, kLookAheadHorizonUs);
    std::set<std::string> upcoming;
    for (const PlanSegment& segment : plan.segments) {
        if (segment.endUs <= t || segment.startUs >= horizon) {
            continue;
        }
        for (const PlanVideoLayer& layer : segment.videoLayers) {
            const auto provider = providers.find(layer.sourceId);
            if (provider == providers.end() || !provider->second) {
                continue;
            }
            // Asked of the source, not of this segment: a later segment counts as on screen when
            // its source is also shown now, and gets the long prime window.
            const bool onScreen = SegmentShowsSource(current, layer.sourceId);
            const int64_t untilStart = SaturatedSub(segment.startUs, t);
            if (!onScreen && t < segment.startUs && untilStart <= kEntryWarningUs) {
                upcoming.insert(layer.sourceId);
            }
            // For the segment being shown untilStart is zero or negative, so it passes this test
            // even just after a boundary.
            if (!recentBoundary || onScreen || untilStart <= kPostBoundaryReachUs) {
                // Maps the segment's start, or t once inside it, to source time. With t at 12 s, a
                // segment starting at 15 s and a layer that began at 10 s from source time 3 s,
                // the target is 15 - 10 + 3 = 8 s.
                int64_t target = SaturatedAdd(SaturatedSub(std::max(segment.startUs, t), layer.timelineStartUs),
                                              layer.sourceStartUs);
                target = std::max<int64_t>(target, 0);
                // A lastFrameUs of zero or less sets no upper limit; otherwise the target never
                // lies past that frame.
                if (layer.lastFrameUs > 0) {
                    target = std::min(target, layer.lastFrameUs);
                }
                provider->second->prime(target, onScreen ? kOnScreenPrimeWindowUs : kLookAheadPrimeWindowUs, false);
            }
        }
    }
    // Every provider is told, so a source that has left the entry window is switched off again.
    // Sources on screen get false too, since only those not yet shown are collected.
    for (const auto& [sourceId, provider] : providers) {
        if (provider) {
            provider->setActive(upcoming.contains(sourceId));
        }
    }
}

void RetireIdleSources(SourceRetirement& retirement, const CompositionPlanModel& plan, int64_t t, bool playing,
                       double nowSeconds, const std::shared_ptr<const ProviderMap>& shownProviders) {
    const ProviderMap& providers = *shownProviders;
    // Idle time gathered under another plan says nothing about this one, so both records start
    // over together.
    if (retirement.paused.planRevision != plan.revision) {
        ClearIdleTracker(retirement.paused);
        ClearIdleTracker(retirement.playing);
        retirement.paused.planRevision = plan.revision;
        retirement.playing.planRevision = plan.revision;
    }
    // Each record counts its own kind of time: the other one starts again from zero.
    ClearIdleTracker(playing ? retirement.paused : retirement.playing);
    const std::set<std::string> needed = SourcesInWindow(plan, t, SaturatedAdd(t, kLookAheadHorizonUs));
    if (!playing) {
        const std::set<std::string>& all = retirement.ids.of(shownProviders);
        RetireOrTrim(providers, NextIdleSource(retirement.paused, nowSeconds, needed, all, retirement.ids.revision()));
        return;
    }
    // Only open decoders are candidates, so the turn never dwells on sources already given back.
    std::set<std::string> open;
    for (const auto& [sourceId, provider] : providers) {
        if (provider && provider->readerOpen()) {
            open.insert(sourceId);
        }
    }
    // Asked on every playing tick so the record keeps counting, but acted on only from the ninth
    // open decoder.
    const std::optional<std::string> id = NextIdleSource(retirement.playing, nowSeconds, needed, open);
    if (open.size() > kPlayingOpenReaderAllowance) {
        RetireOrTrim(providers, id);
    }
}

}  // namespace orvelle::runner
