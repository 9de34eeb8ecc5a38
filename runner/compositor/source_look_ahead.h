#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "compositor/composition_plan_model.h"
#include "compositor/frame_provider.h"
#include "compositor/idle_source_tracker.h"

// The two policies the frame step runs on every tick before drawing: priming the sources of the
// next eight seconds at the source time their segment begins, and giving back the decoders of
// sources nothing will need soon. Render thread only; the providers lock themselves.

namespace orvelle::runner {

using ProviderMap = std::map<std::string, FrameProviderPtr>;

// Primes every provider a segment of [t, t + 8 s) uses and marks the ones entering within 2.5 s
// active. Within a second or so of a boundary crossing (`recentBoundary`) only segments starting
// within 2 s are primed, besides the sources on screen.
void PrimeLookAhead(const CompositionPlanModel& plan, int64_t t, bool recentBoundary, const ProviderMap& providers);

// The idle records of the retirement policy: one for paused time, one for playing time; and the
// source ids of the provider map last seen, worked out again only when the map is another one.
struct SourceRetirement {
    IdleSourceTracker paused;
    IdleSourceTracker playing;
    SourceIdsOfMap ids;
};

// While paused, retires (or trims) one source at a time that nothing in the next 8 s has used for
// 5 s. While playing, the same happens once more than 8 decoders are open, so that playing
// through many clips does not keep every passed clip's decoder, counting playing time only.
// `providers` is never changed once handed over: a changed map comes as another object.
void RetireIdleSources(SourceRetirement& retirement, const CompositionPlanModel& plan, int64_t t, bool playing,
                       double nowSeconds, const std::shared_ptr<const ProviderMap>& providers);

}  // namespace orvelle::runner
