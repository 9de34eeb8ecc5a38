/*
 * Writes the parts of a composition layer as JSON and hashes them. Each writeJson fixes the keys
 * and their order, and a layer's calls those of its parts, while toJson mostly just passes the
 * object to writtenJson. The spherical viewport differs: its JSON comes from its settings object,
 * and one text, kept or made on demand, serves writing, equality and hashing. The hashes list
 * their fields by hand, so a field added to a type has to be added there as well as to its
 * writeJson.
 */
#include "composition/model/composition_layer.h"

#include "composition/model/written_json.h"
#include "core/canonical_json.h"
#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

Json CompositionFrameTransform::toJson() const {
    return writtenJson(*this);
}

void CompositionFrameTransform::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    writer.key("userRotation").value(userRotation);
    writer.key("frameMode").value(enumName(frameMode, kClipFrameModeNames));
    writer.key("cropRect");
    writeRect(writer, cropRect);
    writer.endObject();
}

Json CompositionFlatViewportKeyframe::toJson() const {
    return writtenJson(*this);
}

void CompositionFlatViewportKeyframe::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    writer.key("sourceTimeUs").value(sourceTimeUs);
    writer.key("cropRect");
    writeRect(writer, cropRect);
    // A keyframe with the three optional values at their defaults writes only sourceTimeUs and
    // cropRect. The values tested here must match the member defaults in the header, since a
    // missing key stands for them.
    if (rollDeg != 0.0) {
        writer.key("rollDeg").value(rollDeg);
    }
    if (interpolation != "smooth") {
        writer.key("interpolation").value(interpolation);
    }
    if (lockAfter) {
        writer.key("lockAfter").value(true);
    }
    writer.endObject();
}

Json CompositionFlatViewportAnimation::toJson() const {
    return writtenJson(*this);
}

void CompositionFlatViewportAnimation::writeJson(JsonTextWriter& writer) const {
    writer.beginObject().key("keyframes").beginArray();
    for (const auto& keyframe : keyframes) {
        keyframe.writeJson(writer);
    }
    writer.endArray().endObject();
}

CompositionSphericalViewportAnimation CompositionSphericalViewportAnimation::of(Insta360ClipSettings::Ptr settings) {
    // Built with a null text first, so that jsonText() below serialises the settings instead of
    // returning a kept text.
    CompositionSphericalViewportAnimation animation{std::move(settings), nullptr};
    animation.settingsText = std::make_shared<const std::string>(animation.jsonText());
    return animation;
}

Json CompositionSphericalViewportAnimation::toJson() const {
    // Null settings are written as default-constructed ones, so equality and the hash treat the
    // two alike.
    return settings ? settings->toJson() : Insta360ClipSettings().toJson();
}

void CompositionSphericalViewportAnimation::writeJson(JsonTextWriter& writer) const {
    if (settingsText) {
        // The kept text goes in as it stands, so it must belong to the current `settings`:
        // replacing those without remaking the text would still write, compare and hash the old
        // ones.
        writer.rawValue(*settingsText);
    } else {
        writer.value(toJson());
    }
}

std::string CompositionSphericalViewportAnimation::jsonText() const {
    return settingsText ? *settingsText : compactJsonText(toJson());
}

bool CompositionSphericalViewportAnimation::operator==(const CompositionSphericalViewportAnimation& other) const {
    // A defaulted comparison would compare the shared pointers by address. Comparing texts makes
    // two animations equal when their settings were built separately, or when only one of them
    // keeps its text.
    return jsonText() == other.jsonText();
}

Json CompositionOpacityPoint::toJson() const {
    return writtenJson(*this);
}

void CompositionOpacityPoint::writeJson(JsonTextWriter& writer) const {
    writer.beginObject().key("timelineUs").value(timelineUs).key("opacity").value(opacity).endObject();
}

CompositionOpacityCurve CompositionOpacityCurve::full() {
    // The braces are, from the outside in, the curve, its list of points and one point with
    // timelineUs 0 and opacity 1.0.
    return {{{0, 1.0}}};
}

Json CompositionOpacityCurve::toJson() const {
    return writtenJson(*this);
}

void CompositionOpacityCurve::writeJson(JsonTextWriter& writer) const {
    writer.beginArray();
    for (const auto& point : points) {
        point.writeJson(writer);
    }
    writer.endArray();
}

Json CompositionVideoLayer::toJson() const {
    return writtenJson(*this);
}

void CompositionVideoLayer::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    writer.key("layerId").value(layerId);
    writer.key("sourceId").value(sourceId);
    writer.key("clipId").value(clipId);
    writer.key("assetId").value(assetId);
    writer.key("trackIndex").value(trackIndex);
    writer.key("zIndex").value(zIndex);
    writer.key("timelineStartUs").value(timelineStartUs);
    writer.key("timelineEndUs").value(timelineEndUs);
    writer.key("sourceStartUs").value(sourceStartUs);
    writer.key("sourceEndUs").value(sourceEndUs);
    writer.key("transform");
    transform.writeJson(writer);
    // An absent viewport leaves its key out altogether instead of writing a null.
    if (flatViewport) {
        writer.key("flatViewport");
        flatViewport->writeJson(writer);
    }
    if (sphericalViewport) {
        writer.key("sphericalViewport");
        sphericalViewport->writeJson(writer);
    }
    // The value is a bare array of points, without an object around it.
    writer.key("opacity");
    opacity.writeJson(writer);
    writer.endObject();
}

std::size_t valueHash(const CompositionFrameTransform& transform) {
    return ValueHash::of(transform.userRotation, transform.frameMode, transform.cropRect);
}

std::size_t valueHash(const CompositionFlatViewportKeyframe& keyframe) {
    return ValueHash::of(keyframe.sourceTimeUs, keyframe.cropRect, keyframe.rollDeg, keyframe.interpolation,
                         keyframe.lockAfter);
}

std::size_t valueHash(const CompositionFlatViewportAnimation& animation) {
    return ValueHash::of(animation.keyframes);
}

std::size_t valueHash(const CompositionSphericalViewportAnimation& animation) {
    // Hashes the same text that operator== compares, so equal animations hash alike whether or not
    // their text was kept.
    return ValueHash::of(animation.jsonText());
}

std::size_t valueHash(const CompositionOpacityPoint& point) {
    return ValueHash::of(point.timelineUs, point.opacity);
}

std::size_t valueHash(const CompositionOpacityCurve& curve) {
    return ValueHash::of(curve.points);
}

// Covers all fourteen fields of the defaulted operator==. Leaving one out would only make more
// layers collide, but mixing in something equality ignores would give equal layers different
// hashes.
std::size_t valueHash(const CompositionVideoLayer& layer) {
    return ValueHash::of(layer.layerId, layer.sourceId, layer.clipId, layer.assetId, layer.trackIndex, layer.zIndex,
                         layer.timelineStartUs, layer.timelineEndUs, layer.sourceStartUs, layer.sourceEndUs,
                         layer.transform, layer.flatViewport, layer.sphericalViewport, layer.opacity);
}

}  // namespace orvelle
