/*
 * Turns the JSON text of a composition plan into a shared, constant model. ParseCompositionPlan
 * checks and parses the text, and BuildPlanModel first counts the lists against PlanCountLimits,
 * then reads sources before segments, because each layer takes its last frame time from its
 * source. Small typed readers fetch one member each and fall back to a default, so a missing or
 * mistyped field does not fail the plan; unreadable text, missing main arrays and exceeded counts
 * do. The model owns its strings and outlives the parsed values. ReadChannelViewport stands apart
 * and reads a view direction straight from channel values.
 */
#include "compositor/composition_plan_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "compositor/composition_call_arguments.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

using Kind = JsonValue::Kind;

// Rounds halves away from zero and saturates; a NaN (never produced by the reader) gives the default.
int64_t planRoundedInt64(double number, int64_t fallback) {
    // 2.5 becomes 3, -2.5 becomes -3, and 1e30 becomes the largest int64.
    return SaturatedInt64(std::round(number), fallback);
}

// A number sent as a string, such as "12", is not converted and gives the fallback. Numbers pass
// through a double, so whole values are exact up to 2^53, about 285 years in microseconds.
int64_t planInt64(const JsonValue& object, std::string_view key, int64_t fallback = 0) {
    const JsonValue* value = object.Find(key);
    return value && value->kind == Kind::number ? planRoundedInt64(value->number, fallback) : fallback;
}

int32_t planInt32(const JsonValue& object, std::string_view key, int32_t fallback = 0) {
    // Narrowing happens after the rounding to 64 bits: 3,000,000,000 ends as 2,147,483,647.
    return SaturatedInt32(planInt64(object, key, fallback));
}

// The number is passed on without a range check, so code using it has to handle zero, negative and
// very large values, as planLastFrameUs does for the frame rate.
double planReal(const JsonValue& object, std::string_view key, double fallback) {
    const JsonValue* value = object.Find(key);
    return value && value->kind == Kind::number ? value->number : fallback;
}

// The numbers 0 and 1 are not taken as booleans; they give the fallback.
bool planBool(const JsonValue& object, std::string_view key, bool fallback) {
    const JsonValue* value = object.Find(key);
    return value && value->kind == Kind::boolean ? value->boolean : fallback;
}

// Returns a copy because the parsed values view memory of the JSON reader, which is gone once the
// plan is built. A string that is present but empty stays empty and does not take the fallback.
std::string planText(const JsonValue& object, std::string_view key, std::string_view fallback = {}) {
    const JsonValue* value = object.Find(key);
    return std::string(value && value->kind == Kind::string ? value->string : fallback);
}

// Null stands for both a missing member and one of another kind, so callers need a single test.
// The pointer leads into the parsed value and must not outlive it.
const JsonValue* planArray(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.Find(key);
    return value && value->kind == Kind::array ? value : nullptr;
}

const JsonValue* planObject(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.Find(key);
    return value && value->kind == Kind::object ? value : nullptr;
}

// A missing or non-object rect takes the whole default. Find on a non-object finds nothing, so
// the member readers alone give those defaults.
PlanRect readPlanRect(const JsonValue* value) {
    if (!value || value->kind != Kind::object) {
        return {};
    }
    return {planReal(*value, "x", 0.0), planReal(*value, "y", 0.0), planReal(*value, "w", 1.0),
            planReal(*value, "h", 1.0)};
}

PlanViewport readPlanViewport(const JsonValue* value) {
    if (!value || value->kind != Kind::object) {
        return {};
    }
    // Each angle defaults on its own: an object with just "yawDeg" 30 gives 30, 0, 0, 90.
    return {planReal(*value, "yawDeg", 0.0), planReal(*value, "pitchDeg", 0.0), planReal(*value, "rollDeg", 0.0),
            planReal(*value, "fovDeg", 90.0)};
}

// Copies fields without judging them: an unknown kind is kept as sent, and a source that does not
// say whether it is available counts as available. BuildPlanModel is the one to drop a source
// without an id.
PlanSource readPlanSource(const JsonValue& object) {
    PlanSource source;
    source.sourceId = planText(object, "sourceId");
    source.filePath = planText(object, "filePath");
    source.pairedLensPath = planText(object, "pairedLensPath");
    source.sourceKind = planText(object, "sourceKind", "placeholder");
    source.sourceWidth = planInt32(object, "sourceWidth");
    source.sourceHeight = planInt32(object, "sourceHeight");
    source.containerRotation = planInt32(object, "containerRotation");
    source.frameRate = planReal(object, "frameRate", 30.0);
    source.sourceDurationUs = planInt64(object, "sourceDurationUs");
    source.available = planBool(object, "available", true);
    return source;
}

std::optional<PlanFlatViewport> readPlanFlatViewport(const JsonValue* value) {
    if (!value || value->kind != Kind::object) {
        return std::nullopt;
    }
    const JsonValue* keyframes = planArray(*value, "keyframes");
    // An empty list counts as no viewport at all, which keeps the rule that a PlanFlatViewport has
    // at least one keyframe.
    if (!keyframes || keyframes->array.empty()) {
        return std::nullopt;
    }
    PlanFlatViewport viewport;
    viewport.keyframes.reserve(keyframes->array.size());
    // An element that is not an object still becomes a keyframe, at time 0 with the full crop, so
    // the list is as long as the array that was counted against the limits.
    for (const JsonValue& element : keyframes->array) {
        PlanFlatKeyframe keyframe;
        keyframe.sourceTimeUs = planInt64(element, "sourceTimeUs");
        keyframe.cropRect = readPlanRect(element.Find("cropRect"));
        keyframe.interpolation = planText(element, "interpolation", "smooth");
        keyframe.lockAfter = planBool(element, "lockAfter", false);
        viewport.keyframes.push_back(std::move(keyframe));
    }
    // The sender need not sort. Times 20, 10, 10 become 10, 10, 20, and the stable sort leaves the
    // two tens in the order sent.
    std::stable_sort(
        viewport.keyframes.begin(), viewport.keyframes.end(),
        [](const PlanFlatKeyframe& a, const PlanFlatKeyframe& b) { return a.sourceTimeUs < b.sourceTimeUs; });
    return viewport;
}

// Unlike the flat viewport, this one is kept without keyframes, since its default direction is
// enough to draw with. An empty object therefore gives an enabled viewport looking at 0, 0, 0, 90,
// while a missing one gives nothing.
std::optional<PlanSphericalViewport> readPlanSphericalViewport(const JsonValue* value) {
    if (!value || value->kind != Kind::object) {
        return std::nullopt;
    }
    PlanSphericalViewport viewport;
    viewport.enabled = planBool(*value, "enabled", true);
    viewport.defaultViewport = readPlanViewport(value->Find("defaultViewport"));
    if (const JsonValue* keyframes = planArray(*value, "keyframes")) {
        viewport.keyframes.reserve(keyframes->array.size());
        for (const JsonValue& element : keyframes->array) {
            PlanSphericalKeyframe keyframe;
            // Kept as real milliseconds, not rounded to whole microseconds as the flat keyframe
            // times are: 33.3667 stays 33.3667.
            keyframe.sourceTimeMs = planReal(element, "sourceTimeMs", 0.0);
            keyframe.viewport = readPlanViewport(element.Find("viewport"));
            keyframe.interpolation = planText(element, "interpolation", "smooth");
            keyframe.lockAfter = planBool(element, "lockAfter", false);
            viewport.keyframes.push_back(std::move(keyframe));
        }
        // A NaN time cannot come from the reader, so the order is strict and weak.
        std::stable_sort(viewport.keyframes.begin(), viewport.keyframes.end(),
                         [](const PlanSphericalKeyframe& a, const PlanSphericalKeyframe& b) {
                             return a.sourceTimeMs < b.sourceTimeMs;
                         });
    }
    return viewport;
}

// Leaves lastFrameUs at 0, because that needs the layer's source; BuildPlanModel fills it in
// afterwards.
PlanVideoLayer readPlanLayer(const JsonValue& object) {
    PlanVideoLayer layer;
    layer.layerId = planText(object, "layerId");
    layer.sourceId = planText(object, "sourceId");
    layer.zIndex = planInt32(object, "zIndex");
    layer.timelineStartUs = planInt64(object, "timelineStartUs");
    layer.timelineEndUs = planInt64(object, "timelineEndUs");
    layer.sourceStartUs = planInt64(object, "sourceStartUs");
    layer.sourceEndUs = planInt64(object, "sourceEndUs");
    // Without a transform the layer keeps the struct's defaults: no rotation and the full crop.
    if (const JsonValue* transform = planObject(object, "transform")) {
        layer.userRotation = planInt32(*transform, "userRotation");
        layer.cropRect = readPlanRect(transform->Find("cropRect"));
    }
    if (const JsonValue* opacity = planArray(object, "opacity")) {
        layer.opacity.reserve(opacity->array.size());
        for (const JsonValue& element : opacity->array) {
            // The points are neither sorted nor clamped here. LayerOpacityAt walks them in the
            // order sent and limits each opacity to 0..1 when it reads it.
            layer.opacity.push_back({planInt64(element, "timelineUs"), planReal(element, "opacity", 1.0)});
        }
    }
    layer.sphericalViewport = readPlanSphericalViewport(object.Find("sphericalViewport"));
    layer.flatViewport = readPlanFlatViewport(object.Find("flatViewport"));
    return layer;
}

// The source time of the source's last frame: one frame before its end.
int64_t planLastFrameUs(const PlanSource& source) {
    // 0 tells LayerSourceTimeUs that the last frame is unknown, so it sets no upper bound.
    if (source.sourceDurationUs <= 0) {
        return 0;
    }
    // A rate of 1 or less counts as 30, and so does a NaN, because its comparison is false. This
    // also keeps zero out of the division below.
    const double rate = source.frameRate > 1.0 ? source.frameRate : 30.0;
    // Below 1,000,000 for any rate above 1 (0 for an infinite one), so nothing overflows.
    const auto frameUs = static_cast<int64_t>(1000000.0 / rate);
    // 10,000,000 at 25 frames a second has frames of 40,000, so the last one starts at 9,960,000.
    // A source shorter than one frame gives 0 instead of a negative time.
    return std::max<int64_t>(0, source.sourceDurationUs - frameUs);
}

// Layer ids are not looked up, and an end at or before the start is kept; ProgressAt treats such a
// transition as complete.
PlanTransition readPlanTransition(const JsonValue& object) {
    PlanTransition transition;
    transition.transitionId = planText(object, "transitionId");
    transition.kind = planText(object, "kind", "crossDissolve");
    transition.outgoingLayerId = planText(object, "outgoingLayerId");
    transition.incomingLayerId = planText(object, "incomingLayerId");
    transition.startUs = planInt64(object, "startUs");
    transition.endUs = planInt64(object, "endUs");
    transition.progress = planText(object, "progress", "linear");
    // When this object is missing, the defaults come from PlanTransition itself, so the fallbacks
    // here must stay equal to the ones declared there.
    if (const JsonValue* parameters = planObject(object, "versionedParameters")) {
        transition.direction = planText(*parameters, "direction", "left");
        transition.softness = planReal(*parameters, "softness", 0.25);
    }
    return transition;
}

// The first member named `name`, as Find answers it, read without moving Find's starting point:
// the count before the walk must not make the walk's own lookups search from the wrong place.
const JsonValue* planCountedMember(const JsonValue& object, std::string_view name) {
    for (const JsonMember& member : object.members) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

std::size_t planArraySize(const JsonValue* object, std::string_view key) {
    const JsonValue* array = object ? planCountedMember(*object, key) : nullptr;
    // A missing list counts as 0, just as the walker builds nothing from it.
    return array && array->kind == Kind::array ? array->array.size() : 0;
}

// The keyframes of a layer's viewport that the walker reads (none when it is not an object).
std::size_t planViewportPoints(const JsonValue& layer, std::string_view key) {
    const JsonValue* viewport = planCountedMember(layer, key);
    return viewport && viewport->kind == Kind::object ? planArraySize(viewport, "keyframes") : 0;
}

// Counts what the walker would build, before anything is built.
bool planWithinCountLimits(const JsonValue& sources, const JsonValue& segments, const JsonValue& top) {
    using Limits = PlanCountLimits;
    // A list of exactly the limit passes; one more refuses the whole plan.
    if (sources.array.size() > Limits::kSources || segments.array.size() > Limits::kSegments ||
        planArraySize(&top, "transitions") > Limits::kTransitions) {
        return false;
    }
    std::size_t layers = 0;
    std::size_t points = 0;
    for (const JsonValue& segment : segments.array) {
        const JsonValue* segmentLayers = planCountedMember(segment, "videoLayers");
        // BuildPlanModel drops such a segment too, so it adds nothing to the totals.
        if (!segmentLayers || segmentLayers->kind != Kind::array) {
            continue;
        }
        if (segmentLayers->array.size() > Limits::kLayersPerSegment) {
            return false;
        }
        layers += segmentLayers->array.size();
        // Tested after each segment, so counting stops early; the total can pass the limit by at
        // most one segment's 64 layers.
        if (layers > Limits::kLayers) {
            return false;
        }
        for (const JsonValue& layer : segmentLayers->array) {
            for (const std::size_t count : {planArraySize(&layer, "opacity"), planViewportPoints(layer, "flatViewport"),
                                            planViewportPoints(layer, "sphericalViewport")}) {
                // Each list is held to its own limit and the running sum to the limit for the
                // plan. Eleven lists of 95,000 points each pass the first test, but their sum of
                // 1,045,000 fails the second.
                points += count;
                if (count > Limits::kPointsPerLayer || points > Limits::kPoints) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

CompositionPlanPtr BuildPlanModel(const JsonValue& top) {
    const JsonValue* sources = planArray(top, "sources");
    const JsonValue* segments = planArray(top, "segments");
    // The null tests must come first, since the count check dereferences both arrays. Empty arrays
    // pass and give a plan with nothing in it, while a missing array gives no plan.
    if (!sources || !segments || !planWithinCountLimits(*sources, *segments, top)) {
        return nullptr;
    }
    auto plan = std::make_shared<CompositionPlanModel>();
    for (const JsonValue& element : sources->array) {
        if (element.kind != Kind::object) {
            continue;
        }
        PlanSource source = readPlanSource(element);
        if (!source.sourceId.empty()) {
            // The first source with an id wins: try_emplace ignores a later duplicate, so layers
            // naming that id get the first one's last frame time.
            plan->sources.try_emplace(source.sourceId, std::move(source));
        }
    }
    plan->segments.reserve(segments->array.size());
    for (const JsonValue& element : segments->array) {
        const JsonValue* layers = planArray(element, "videoLayers");
        // A segment without a layer array is left out, which leaves a gap where SegmentAt can find
        // nothing. An empty array still makes a segment, one without layers.
        if (!layers) {
            continue;
        }
        PlanSegment segment;
        segment.startUs = planInt64(element, "startUs");
        segment.endUs = planInt64(element, "endUs");
        segment.videoLayers.reserve(layers->array.size());
        for (const JsonValue& layerValue : layers->array) {
            PlanVideoLayer layer = readPlanLayer(layerValue);
            // A layer naming an unknown source is kept, with its last frame unknown.
            if (const auto found = plan->sources.find(layer.sourceId); found != plan->sources.end()) {
                layer.lastFrameUs = planLastFrameUs(found->second);
            }
            segment.videoLayers.push_back(std::move(layer));
        }
        // zIndex 2, 0, 2 becomes 0, 2, 2, so going through the layers in order runs from the
        // lowest to the highest.
        std::stable_sort(segment.videoLayers.begin(), segment.videoLayers.end(),
                         [](const PlanVideoLayer& a, const PlanVideoLayer& b) { return a.zIndex < b.zIndex; });
        // Segments stay in the order sent and may overlap; SegmentAt then answers with the earlier
        // one in the list.
        plan->segments.push_back(std::move(segment));
    }
    // Transitions are optional: a plan without this array is still valid and has none.
    if (const JsonValue* transitions = planArray(top, "transitions")) {
        for (const JsonValue& element : transitions->array) {
            if (element.kind == Kind::object) {
                plan->transitions.push_back(readPlanTransition(element));
            }
        }
    }
    // Each side defaults on its own, so a canvas with just aspectWidth 4 becomes 4 by 9.
    if (const JsonValue* canvas = planObject(top, "canvas")) {
        plan->aspectWidth = planInt32(*canvas, "aspectWidth", 16);
        plan->aspectHeight = planInt32(*canvas, "aspectHeight", 9);
    }
    plan->revision = planInt32(top, "revision");
    plan->timelineStartUs = planInt64(top, "timelineStartUs");
    plan->timelineEndUs = planInt64(top, "timelineEndUs");
    // The pointer becomes one to a const plan here, so changes to the model have to come before
    // this return.
    return plan;
}

// Works on its argument and local values alone, so it can run on the UI thread for "open" and on
// the plan reader's thread for "updatePlan".
CompositionPlanPtr ParseCompositionPlan(const channels::EncodableValue& arguments) {
    const channels::EncodableValue* planJson = arguments.find("planJson");
    const std::string* text = planJson ? planJson->getIf<std::string>() : nullptr;
    // The size is in bytes, not characters, and is checked before parsing so that an oversized
    // text costs no parsing work.
    if (!text || text->empty() || text->size() > kMaxPlanJsonBytes) {
        return nullptr;
    }
    // The reader lives while the values view its copies.
    PlanJsonReader reader(*text);
    // Declared after the reader and so destroyed before it, which keeps the viewed text alive for
    // as long as the values exist.
    const std::optional<JsonValue> top = reader.ReadTopObject();
    return top ? BuildPlanModel(*top) : nullptr;
}

PlanViewport ReadChannelViewport(const channels::EncodableValue& value) {
    if (!value.getIf<channels::EncodableMap>()) {
        return {};
    }
    // These fallbacks repeat those of readPlanViewport and the member defaults of PlanViewport; a
    // change to one belongs in all three.
    return {RealArgument(value, "yawDeg", 0.0), RealArgument(value, "pitchDeg", 0.0),
            RealArgument(value, "rollDeg", 0.0), RealArgument(value, "fovDeg", 90.0)};
}

}  // namespace orvelle::runner
