#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "composition/model/composition_layer.h"
#include "composition/model/composition_source.h"
#include "composition/model/composition_transition_kind.h"
#include "core/canonical_json.h"
#include "core/json.h"

// The composition plan: everything the preview compositor shows for the current timeline, sent
// to it as one compact JSON text. The text is the whole contract with the compositor's reader:
// keys in the documented order, integers as integer literals, reals always with a fraction or
// an exponent, optional keys left out. Times are integer microseconds, except the 360 keyframe
// times, which stay source milliseconds.

namespace orvelle {

// The output aspect ratio and, when the project sets one, its reference size.
struct CompositionCanvas {
    int64_t aspectWidth = 16;
    int64_t aspectHeight = 9;
    std::optional<int64_t> referenceWidth;
    std::optional<int64_t> referenceHeight;

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionCanvas&) const = default;
};

// A stretch of the timeline with a fixed set of visible layers.
struct CompositionSegment {
    // Timeline time, startUs < endUs.
    int64_t startUs = 0;
    int64_t endUs = 0;
    // One layer, or two in a transition segment, in zIndex order.
    std::vector<CompositionVideoLayer> videoLayers;

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionSegment&) const = default;
};

// How a transition's progress runs: linear, or p·p·(3 − 2p).
enum class CompositionProgressCurve { linear, smoothstep };
inline constexpr std::array<std::string_view, 2> kCompositionProgressCurveNames{"linear", "smoothstep"};

// How the two layers of one transition segment blend.
struct CompositionTransition {
    // Of the timeline transition it comes from.
    std::string transitionId;
    CompositionTransitionKind kind = CompositionTransitionKind::crossDissolve;
    std::string outgoingLayerId;
    std::string incomingLayerId;
    // The segment's bounds.
    int64_t startUs = 0;
    int64_t endUs = 0;
    CompositionProgressCurve progress = CompositionProgressCurve::linear;
    // Kind-specific parameters, always an object: {"schemaVersion": 1} and, for wipe and push,
    // "direction" (and "softness" for wipe).
    Json versionedParameters = Json::object();

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    // The parameter maps compare as maps: the same keys with equal values, in any order.
    bool operator==(const CompositionTransition& other) const;
};

// The plan. Plans are compared by their JSON text, never field by field.
struct CompositionPlan {
    // The controller numbers the plans it sends 1, 2, 3, ...
    int64_t revision = 0;
    CompositionCanvas canvas;
    // startUs of the first segment and endUs of the last; 0 without segments.
    int64_t timelineStartUs = 0;
    int64_t timelineEndUs = 0;
    // One per clip used by a layer, in order of first use.
    std::vector<CompositionSourceDescriptor> sources;
    // In timeline order, not overlapping.
    std::vector<CompositionSegment> segments;
    // In timeline order; each covers one two-layer segment.
    std::vector<CompositionTransition> transitions;

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;
    // The compact JSON text the compositor receives.
    std::string toJsonText() const;
    // That text without its "revision" key: equal for two plans that show the same thing.
    std::string signatureText() const;
};

std::size_t valueHash(const CompositionCanvas& canvas);
std::size_t valueHash(const CompositionSegment& segment);
std::size_t valueHash(const CompositionTransition& transition);

}  // namespace orvelle
