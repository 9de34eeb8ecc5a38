#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/canonical_json.h"
#include "core/json.h"
#include "timeline/model/clip_framing.h"
#include "timeline/model/insta360_clip_settings.h"
#include "timeline/model/normalized_rect.h"

// The parts of one layer of the composition plan. All are values with field-wise equality (a NaN
// never equals anything) and a valueHash that agrees with it. Times are integer microseconds.

namespace orvelle {

// How a clip's picture is placed: the user's rotation and the clip's framing.
struct CompositionFrameTransform {
    // Degrees.
    int64_t userRotation = 0;
    ClipFrameMode frameMode = ClipFrameMode::crop;
    NormalizedRect cropRect;

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionFrameTransform&) const = default;
};

struct CompositionFlatViewportKeyframe {
    // Source time.
    int64_t sourceTimeUs = 0;
    // The visible part of the source.
    NormalizedRect cropRect;
    // Rotation of the crop, degrees.
    double rollDeg = 0.0;
    // How the crop moves towards the next keyframe.
    std::string interpolation = "smooth";
    // The crop holds after this keyframe.
    bool lockAfter = false;

    // Roll, interpolation and lock are left out at their defaults.
    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionFlatViewportKeyframe&) const = default;
};

// The animated crop of a flat clip.
struct CompositionFlatViewportAnimation {
    // Sorted by source time.
    std::vector<CompositionFlatViewportKeyframe> keyframes;

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionFlatViewportAnimation&) const = default;
};

// The view direction of a 360 clip: the clip's own reframe settings object, written in its
// project-file form (keyframe times stay source milliseconds). Equal when the two texts are.
struct CompositionSphericalViewportAnimation {
    // Never null.
    Insta360ClipSettings::Ptr settings;
    // The compact text of the settings when already known; the settings are immutable, so
    // a builder makes it once per clip rather than once per layer and write.
    std::shared_ptr<const std::string> settingsText;

    // The animation with its text made now.
    static CompositionSphericalViewportAnimation of(Insta360ClipSettings::Ptr settings);

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;
    // The compact text of toJson, which equality and the hash compare.
    std::string jsonText() const;

    bool operator==(const CompositionSphericalViewportAnimation& other) const;
};

struct CompositionOpacityPoint {
    // Timeline time, absolute (not relative to the layer).
    int64_t timelineUs = 0;
    // 0.0 transparent, 1.0 opaque.
    double opacity = 1.0;

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionOpacityPoint&) const = default;
};

// A layer's opacity over timeline time, linear between the points, which are in time order.
struct CompositionOpacityCurve {
    std::vector<CompositionOpacityPoint> points;

    // The single point (0, 1.0).
    static CompositionOpacityCurve full();

    // The list of its points.
    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionOpacityCurve&) const = default;
};

// One clip visible during one segment.
struct CompositionVideoLayer {
    // The clip id, "#" and a per-clip counter; kept while the clip stays visible across
    // adjacent segments.
    std::string layerId;
    std::string sourceId;
    std::string clipId;
    std::string assetId;
    // 0 is the main track.
    int64_t trackIndex = 0;
    // Stacking inside the segment, 0 lowest.
    int64_t zIndex = 0;
    // The segment's bounds.
    int64_t timelineStartUs = 0;
    int64_t timelineEndUs = 0;
    // The source times shown at those bounds.
    int64_t sourceStartUs = 0;
    int64_t sourceEndUs = 0;
    CompositionFrameTransform transform;
    std::optional<CompositionFlatViewportAnimation> flatViewport;
    std::optional<CompositionSphericalViewportAnimation> sphericalViewport;
    CompositionOpacityCurve opacity = CompositionOpacityCurve::full();

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionVideoLayer&) const = default;
};

std::size_t valueHash(const CompositionFrameTransform& transform);
std::size_t valueHash(const CompositionFlatViewportKeyframe& keyframe);
std::size_t valueHash(const CompositionFlatViewportAnimation& animation);
std::size_t valueHash(const CompositionSphericalViewportAnimation& animation);
std::size_t valueHash(const CompositionOpacityPoint& point);
std::size_t valueHash(const CompositionOpacityCurve& curve);
std::size_t valueHash(const CompositionVideoLayer& layer);

}  // namespace orvelle
