#pragma once

#include <cstdint>
#include <map>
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
};

// Empties the tracker; the plan revision stays.
void ClearIdleTracker(IdleSourceTracker& tracker);

// The sourceIds of every layer of every segment with endUs > fromUs and startUs < toUs.
std::set<std::string> SourcesInWindow(const CompositionPlanModel& plan, int64_t fromUs, int64_t toUs);

// Notes the unneeded sources of `all` and, at most once per 0.25 s, returns the next of them (in
// turn after the last one returned) that has been unneeded for 5 s. Returned sources stay tracked.
std::optional<std::string> NextIdleSource(IdleSourceTracker& tracker, double nowSeconds,
                                          const std::set<std::string>& needed, const std::set<std::string>& all);

}  // namespace orvelle::runner
