#include "composition/model/composition_plan.h"

#include "composition/model/written_json.h"
#include "core/json_members.h"
#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

Json CompositionCanvas::toJson() const {
    return writtenJson(*this);
}

void CompositionCanvas::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    writer.key("aspectWidth").value(aspectWidth);
    writer.key("aspectHeight").value(aspectHeight);
    if (referenceWidth) {
        writer.key("referenceWidth").value(*referenceWidth);
    }
    if (referenceHeight) {
        writer.key("referenceHeight").value(*referenceHeight);
    }
    writer.endObject();
}

Json CompositionSegment::toJson() const {
    return writtenJson(*this);
}

void CompositionSegment::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    writer.key("startUs").value(startUs);
    writer.key("endUs").value(endUs);
    writer.key("videoLayers").beginArray();
    for (const auto& layer : videoLayers) {
        layer.writeJson(writer);
    }
    writer.endArray().endObject();
}

Json CompositionTransition::toJson() const {
    return writtenJson(*this);
}

void CompositionTransition::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    writer.key("transitionId").value(transitionId);
    writer.key("kind").value(compositionTransitionKindName(kind));
    writer.key("outgoingLayerId").value(outgoingLayerId);
    writer.key("incomingLayerId").value(incomingLayerId);
    writer.key("startUs").value(startUs);
    writer.key("endUs").value(endUs);
    writer.key("progress").value(enumName(progress, kCompositionProgressCurveNames));
    writer.key("versionedParameters").value(versionedParameters);
    writer.endObject();
}

bool CompositionTransition::operator==(const CompositionTransition& other) const {
    return transitionId == other.transitionId && kind == other.kind && outgoingLayerId == other.outgoingLayerId &&
           incomingLayerId == other.incomingLayerId && startUs == other.startUs && endUs == other.endUs &&
           progress == other.progress && sameJsonMembers(versionedParameters, other.versionedParameters);
}

Json CompositionPlan::toJson() const {
    return writtenJson(*this);
}

void CompositionPlan::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    writer.key("schemaVersion").value(1);
    writer.key("revision").value(revision);
    writer.key("canvas");
    canvas.writeJson(writer);
    writer.key("timelineStartUs").value(timelineStartUs);
    writer.key("timelineEndUs").value(timelineEndUs);
    const auto writeList = [&](const char* key, const auto& records) {
        writer.key(key).beginArray();
        for (const auto& record : records) {
            record.writeJson(writer);
        }
        writer.endArray();
    };
    writeList("sources", sources);
    writeList("segments", segments);
    writeList("transitions", transitions);
    writer.endObject();
}

std::string CompositionPlan::toJsonText() const {
    // Room for a typical layer and source up front, so a long text is not copied as it grows.
    std::size_t layers = 0;
    for (const auto& segment : segments) {
        layers += segment.videoLayers.size();
    }
    JsonTextWriter writer(1024 + layers * 640 + sources.size() * 384 + transitions.size() * 256);
    writeJson(writer);
    return writer.take();
}

std::size_t valueHash(const CompositionCanvas& canvas) {
    return ValueHash::of(canvas.aspectWidth, canvas.aspectHeight, canvas.referenceWidth, canvas.referenceHeight);
}

std::size_t valueHash(const CompositionSegment& segment) {
    return ValueHash::of(segment.startUs, segment.endUs, segment.videoLayers);
}

std::size_t valueHash(const CompositionTransition& transition) {
    return ValueHash::of(transition.transitionId, transition.kind, transition.outgoingLayerId,
                         transition.incomingLayerId, transition.startUs, transition.endUs, transition.progress,
                         jsonMembersHash(transition.versionedParameters));
}

}  // namespace orvelle
