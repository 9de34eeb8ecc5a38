/*
 * Picks, at most one per call, a source that has gone unneeded long enough to be retired.
 * SourcesInWindow collects the ids a time window uses; NextIdleSource compares such a set with all
 * sources and keeps a first-unneeded time per id in the tracker. That state belongs to the caller,
 * who also passes the time, so nothing here reads a clock or takes a lock.
 */
#include "compositor/idle_source_tracker.h"

namespace orvelle::runner {

namespace {

constexpr double kIdleSourceCheckPeriodSeconds = 0.25;
constexpr double kIdleSourceThresholdSeconds = 5.0;

}  // namespace

void ClearIdleTracker(IdleSourceTracker& tracker) {
    tracker.idleSince.clear();
    tracker.lastRetired.clear();
    tracker.nextCheckSeconds = 0.0;
    tracker.noted.clear();
    tracker.notedAllRevision.reset();
}

std::set<std::string> SourcesInWindow(const CompositionPlanModel& plan, int64_t fromUs, int64_t toUs) {
    std::set<std::string> sources;
    for (const PlanSegment& segment : plan.segments) {
        if (segment.endUs > fromUs && segment.startUs < toUs) {
            for (const PlanVideoLayer& layer : segment.videoLayers) {
                sources.insert(layer.sourceId);
            }
        }
    }
    return sources;
}

std::optional<std::string> NextIdleSource(IdleSourceTracker& tracker, double nowSeconds,
                                          const std::set<std::string>& needed, const std::set<std::string>& all,
                                          std::optional<uint64_t> allRevision) {
    // After a refresh `idleSince` holds exactly the unneeded sources of `all`, so the same inputs
    // would change nothing.
    const bool sameInputs = allRevision && tracker.notedAllRevision == allRevision && tracker.noted == needed;
    if (!sameInputs) {
        // A source needed again loses its start time, so it must go unneeded for the full
        // threshold once more.
        std::erase_if(tracker.idleSince,
                      [&](const auto& entry) { return !all.contains(entry.first) || needed.contains(entry.first); });
        for (const std::string& id : all) {
            if (!needed.contains(id)) {
                // emplace leaves an existing entry alone, so later refreshes do not restart its
                // wait.
                tracker.idleSince.emplace(id, nowSeconds);
            }
        }
        tracker.noted = needed;
        tracker.notedAllRevision = allRevision;
    }
    if (nowSeconds < tracker.nextCheckSeconds) {
        return std::nullopt;
    }
    tracker.nextCheckSeconds = nowSeconds + kIdleSourceCheckPeriodSeconds;
    // One round starting after the last one returned, wrapping to the smallest id.
    auto entry = tracker.idleSince.upper_bound(tracker.lastRetired);
    // The count ends the search after one lap and keeps an empty map's end iterator from being
    // dereferenced.
    for (std::size_t visited = 0; visited < tracker.idleSince.size(); ++visited, ++entry) {
        if (entry == tracker.idleSince.end()) {
            entry = tracker.idleSince.begin();
        }
        // A source first seen unneeded at 10.0 is returned at 15.0 at the earliest.
        if (nowSeconds - entry->second >= kIdleSourceThresholdSeconds) {
            tracker.lastRetired = entry->first;
            return entry->first;
        }
    }
    return std::nullopt;
}

}  // namespace orvelle::runner
