#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The compositor's read-only form of the composition plan the application sends. Built once per
// parse and then shared (`CompositionPlanPtr`) between the UI thread, the render thread and the
// audio feed; nothing changes a plan after it is built. Times are signed microseconds of timeline
// or source time, except the 360 keyframe times, which are real source milliseconds.

namespace orvelle::runner {

// A rectangle in normalised source coordinates.
struct PlanRect {
    double x = 0.0;
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;

    bool operator==(const PlanRect&) const = default;
};

// A view direction, degrees.
struct PlanViewport {
    double yawDeg = 0.0;
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
    double fovDeg = 90.0;

    bool operator==(const PlanViewport&) const = default;
};

struct PlanOpacityPoint {
    int64_t timelineUs = 0;
    double opacity = 1.0;

    bool operator==(const PlanOpacityPoint&) const = default;
};

struct PlanFlatKeyframe {
    int64_t sourceTimeUs = 0;
    PlanRect cropRect;
    std::string interpolation = "smooth";
    bool lockAfter = false;

    bool operator==(const PlanFlatKeyframe&) const = default;
};

// The animated crop of a flat layer; never without keyframes.
struct PlanFlatViewport {
    // By ascending sourceTimeUs; equal times keep the order sent.
    std::vector<PlanFlatKeyframe> keyframes;

    bool operator==(const PlanFlatViewport&) const = default;
};

struct PlanSphericalKeyframe {
    // Source milliseconds, as sent.
    double sourceTimeMs = 0.0;
    PlanViewport viewport;
    std::string interpolation = "smooth";
    bool lockAfter = false;

    bool operator==(const PlanSphericalKeyframe&) const = default;
};

struct PlanSphericalViewport {
    bool enabled = true;
    PlanViewport defaultViewport;
    // By ascending sourceTimeMs; equal times keep the order sent. May be empty.
    std::vector<PlanSphericalKeyframe> keyframes;

    bool operator==(const PlanSphericalViewport&) const = default;
};

// One decodable input.
struct PlanSource {
    std::string sourceId;
    std::string filePath;
    std::string pairedLensPath;
    // "placeholder", "flat", "insta360DualFisheye", "stitchedEquirectangular", "goproMaxRaw", or
    // whatever else was sent.
    std::string sourceKind = "placeholder";
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    // Degrees.
    int32_t containerRotation = 0;
    double frameRate = 30.0;
    // 0: not known.
    int64_t sourceDurationUs = 0;
    bool available = true;

    bool operator==(const PlanSource&) const = default;
};

// One source drawn during a segment.
struct PlanVideoLayer {
    std::string layerId;
    // A key of the plan's sources, not checked.
    std::string sourceId;
    int32_t zIndex = 0;
    int64_t timelineStartUs = 0;
    int64_t timelineEndUs = 0;
    int64_t sourceStartUs = 0;
    int64_t sourceEndUs = 0;
    // The source time of the source's last frame, 0 when not known; the composite holds there.
    int64_t lastFrameUs = 0;
    // Degrees.
    int32_t userRotation = 0;
    PlanRect cropRect;
    // In the order sent; the composite interpolates between neighbours in this order.
    std::vector<PlanOpacityPoint> opacity;
    std::optional<PlanSphericalViewport> sphericalViewport;
    std::optional<PlanFlatViewport> flatViewport;

    bool operator==(const PlanVideoLayer&) const = default;
};

// A span of the timeline with one fixed set of layers.
struct PlanSegment {
    int64_t startUs = 0;
    int64_t endUs = 0;
    // By ascending zIndex (lowest first); equal zIndex keeps the order sent.
    std::vector<PlanVideoLayer> videoLayers;

    bool operator==(const PlanSegment&) const = default;
};

struct PlanTransition {
    std::string transitionId;
    std::string kind = "crossDissolve";
    std::string outgoingLayerId;
    std::string incomingLayerId;
    int64_t startUs = 0;
    int64_t endUs = 0;
    // "linear" or "smoothstep".
    std::string progress = "linear";
    std::string direction = "left";
    double softness = 0.25;

    bool operator==(const PlanTransition&) const = default;
};

struct CompositionPlanModel {
    int32_t revision = 0;
    int32_t aspectWidth = 16;
    int32_t aspectHeight = 9;
    int64_t timelineStartUs = 0;
    int64_t timelineEndUs = 0;
    // By sourceId, byte-wise.
    std::map<std::string, PlanSource> sources;
    std::vector<PlanSegment> segments;
    std::vector<PlanTransition> transitions;

    bool operator==(const CompositionPlanModel&) const = default;
};

using CompositionPlanPtr = std::shared_ptr<const CompositionPlanModel>;

// Source kinds, compared exactly.
bool IsFlat(const PlanSource& source);
bool IsInsta360DualFisheye(const PlanSource& source);
bool IsStitchedEquirectangular(const PlanSource& source);
bool IsGoProMaxRaw(const PlanSource& source);
bool IsSpherical(const PlanSource& source);
// Nothing to decode: kind "placeholder" or not available.
bool IsPlaceholder(const PlanSource& source);

// How far the transition has run at timeline time `timelineUs`, 0..1, through its progress curve.
// A transition without length is complete at any time.
double ProgressAt(const PlanTransition& transition, int64_t timelineUs);

// The layer's opacity curve at `timelineUs`: 1 without points, held before the first and after the
// last point, linear between neighbours (the later one at equal times). Each point is taken as
// 0..1 (a NaN or an infinity as 1) first, so an outside number never becomes a gain above 1 or a NaN sample.
double LayerOpacityAt(const PlanVideoLayer& layer, int64_t timelineUs);

// The source time the layer shows at `timelineUs`: at least 0 and, when the last frame is known,
// at most it. Saturates instead of overflowing.
int64_t LayerSourceTimeUs(const PlanVideoLayer& layer, int64_t timelineUs);

// The first segment (plan order) with startUs <= timelineUs < endUs, or null.
const PlanSegment* SegmentAt(const CompositionPlanModel& plan, int64_t timelineUs);

}  // namespace orvelle::runner
