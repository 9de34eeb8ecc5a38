#pragma once

#include <cstddef>

#include "channels/encodable_value.h"
#include "compositor/composition_plan_model.h"
#include "compositor/plan_json_reader.h"

namespace orvelle::runner {

// The longest plan text read; the application's plan of a thousand clips is a few megabytes.
inline constexpr std::size_t kMaxPlanJsonBytes = 32 * 1024 * 1024;

// What a plan may hold, in numbers no 24-hour timeline reaches (a clip a second for a day is
// 86,400 segments of a few layers). The size cap alone leaves room for ten million empty layers,
// gigabytes of model built on the UI thread; a plan over any of these is refused as a whole.
struct PlanCountLimits {
    static constexpr std::size_t kSources = 100'000;
    static constexpr std::size_t kSegments = 200'000;
    static constexpr std::size_t kLayersPerSegment = 64;
    static constexpr std::size_t kLayers = 400'000;
    static constexpr std::size_t kTransitions = 200'000;
    // Viewport keyframes and opacity points, each list of one layer, and all of them together.
    static constexpr std::size_t kPointsPerLayer = 100'000;
    static constexpr std::size_t kPoints = 1'000'000;
};

// The plan in the arguments of an "open" or "updatePlan" call: the map's "planJson" text, parsed
// and walked. Nothing when the arguments are not a map, the text is missing, not a string, empty,
// longer than kMaxPlanJsonBytes or not a JSON object, the object has no "sources" or "segments"
// array, or it holds more than PlanCountLimits allows. Everything else is read field by field: a missing key or one of
// another JSON kind takes the field's default, numbers for integer fields are rounded (halves away from zero) and
// saturate to the field's range.
CompositionPlanPtr ParseCompositionPlan(const channels::EncodableValue& arguments);

// The walker: the plan of a parsed top-level object, or nothing without "sources" and "segments"
// arrays or over PlanCountLimits.
CompositionPlanPtr BuildPlanModel(const JsonValue& top);

// A view direction from channel arguments: "yawDeg", "pitchDeg", "rollDeg", "fovDeg", each a
// 32-bit or 64-bit integer or a real; anything else takes its default, and a value that is not a
// map the whole default (0, 0, 0, 90).
PlanViewport ReadChannelViewport(const channels::EncodableValue& value);

}  // namespace orvelle::runner
