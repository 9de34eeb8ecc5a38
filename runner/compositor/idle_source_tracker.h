#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "compositor/composition_plan_model.h"

// Which source's decoder to give back while the preview is paused: a source that no segment of the
// coming window uses, for five seconds in a row, one decision every quarter second at most, the
// idle sources taken in turn by id.

namespace orvelle::runner {

struct IdleSourceTracker {
    // By sourceId (byte order): when the source was first seen unneeded since it was last needed.
    std::map<std::string, double> idleSince;
    // The sourceId NextIdleSource returned last.
    std::string lastRetired;
    // No source is returned before this time.
    double nextCheckSeconds = 0.0;
    // The plan revision the tracker was filled under.
    int64_t planRevision = -1;
    // What `idleSince` was last brought up to date with: the needed sources and the revision of
    // the set of all of them (none when the caller gives no revision).
    std::set<std::string> noted;
    std::optional<uint64_t> notedAllRevision;
};

// The keys of a map of sources that never changes once made (a new map comes as another object),
// worked out again only for another map: ticks sixty times a second over a thousand sources
// would otherwise build the same set on each.
class SourceIdsOfMap {
public:
    template <typename Map>
    const std::set<std::string>& of(const std::shared_ptr<const Map>& map) {
        // The same object still alive is the same map (a freed one's address may come again).
        if (key_ != map.get() || seen_.expired()) {
            ids_.clear();
            for (const auto& entry : *map) {
                ids_.insert(ids_.end(), entry.first);
            }
            seen_ = map;
            key_ = map.get();
            ++revision_;
        }
        return ids_;
    }
    // Counts up each time the set is worked out again.
    uint64_t revision() const { return revision_; }

private:
    std::weak_ptr<const void> seen_;
    const void* key_ = nullptr;
    std::set<std::string> ids_;
    uint64_t revision_ = 0;
};

// Empties the tracker; the plan revision stays.
void ClearIdleTracker(IdleSourceTracker& tracker);

// The sourceIds of every layer of every segment with endUs > fromUs and startUs < toUs.
std::set<std::string> SourcesInWindow(const CompositionPlanModel& plan, int64_t fromUs, int64_t toUs);

// Notes the unneeded sources of `all` and, at most once per 0.25 s, returns the next of them (in
// turn after the last one returned) that has been unneeded for 5 s. Returned sources stay tracked.
// `allRevision`, when given, names the contents of `all`: with the same revision and the same
// needed sources as the last call, there is nothing new to note and the walk over `all` is skipped
// (a tick sixty times a second over a thousand sources).
std::optional<std::string> NextIdleSource(IdleSourceTracker& tracker, double nowSeconds,
                                          const std::set<std::string>& needed, const std::set<std::string>& all,
                                          std::optional<uint64_t> allRevision = std::nullopt);

}  // namespace orvelle::runner
