#pragma once

#include <cstddef>

#include "channels/encodable_value.h"
#include "compositor/composition_plan_model.h"
#include "compositor/plan_json_reader.h"

namespace orvelle::runner {

// The longest plan text read; the application's plan of a thousand clips is a few megabytes.
inline constexpr std::size_t kMaxPlanJsonBytes = 32 * 1024 * 1024;

// The plan in the arguments of an "open" or "updatePlan" call: the map's "planJson" text, parsed
// and walked. Nothing when the arguments are not a map, the text is missing, not a string, empty,
// longer than kMaxPlanJsonBytes or not a JSON object, or the object has no "sources" or
// "segments" array. Everything else is read field by field: a missing key or one of another JSON
// kind takes the field's default, numbers for integer fields are rounded (halves away from zero)
// and saturate to the field's range.
CompositionPlanPtr ParseCompositionPlan(const channels::EncodableValue& arguments);

// The walker: the plan of a parsed top-level object, or nothing without "sources" and "segments"
// arrays.
CompositionPlanPtr BuildPlanModel(const JsonValue& top);

// A view direction from channel arguments: "yawDeg", "pitchDeg", "rollDeg", "fovDeg", each a
// 32-bit or 64-bit integer or a real; anything else takes its default, and a value that is not a
// map the whole default (0, 0, 0, 90).
PlanViewport ReadChannelViewport(const channels::EncodableValue& value);

}  // namespace orvelle::runner
