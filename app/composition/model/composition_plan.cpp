/*
 * Writes the plan and its parts as JSON in one fixed key order and hashes the parts. Every
 * writeJson appends to the writer it is given, so a plan is written by passing a single writer
 * down through canvas, sources, segments and transitions. toJsonText and signatureText share
 * writePlanJson and differ only in the revision key. Plans are compared by this text, so a change
 * in key order or in which keys are left out makes equal plans look different.
 */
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
    // Each reference size is tested by itself, so one can be written without the other. An unset
    // one leaves its key out instead of writing null.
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
    // The layers are written in vector order, which carries their z order. Without layers the key
    // still gets an empty array.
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
    // Written out by hand because the parameters need sameJsonMembers. A new field has to be added
    // here, in writeJson and in valueHash.
    return transitionId == other.transitionId && kind == other.kind && outgoingLayerId == other.outgoingLayerId &&
           incomingLayerId == other.incomingLayerId && startUs == other.startUs && endUs == other.endUs &&
           progress == other.progress && sameJsonMembers(versionedParameters, other.versionedParameters);
}

Json CompositionPlan::toJson() const {
    return writtenJson(*this);
}

namespace {

enum class PlanRevisionKey { written, leftOut };

void writePlanJson(const CompositionPlan& plan, JsonTextWriter& writer, PlanRevisionKey revisionKey) {
    writer.beginObject();
    writer.key("schemaVersion").value(1);
    // Leaving the number out lets a plan built as revision 7 match the signature of the same
    // content built as revision 6.
    if (revisionKey == PlanRevisionKey::written) {
        writer.key("revision").value(plan.revision);
    }
    writer.key("canvas");
    plan.canvas.writeJson(writer);
    writer.key("timelineStartUs").value(plan.timelineStartUs);
    writer.key("timelineEndUs").value(plan.timelineEndUs);
    // Generic because the three lists hold different record types. An empty list still writes its
    // key with an empty array.
    const auto writeList = [&](const char* key, const auto& records) {
        writer.key(key).beginArray();
        for (const auto& record : records) {
            record.writeJson(writer);
        }
        writer.endArray();
    };
    writeList("sources", plan.sources);
    writeList("segments", plan.segments);
    writeList("transitions", plan.transitions);
    writer.endObject();
}

// Room for a typical layer and source up front, so a long text is not copied as it grows.
std::size_t planTextCapacity(const CompositionPlan& plan) {
    std::size_t layers = 0;
    for (const auto& segment : plan.segments) {
        layers += segment.videoLayers.size();
    }
    // Only a starting size: 4 layers, 2 sources and 1 transition give 1024 + 2560 + 768 + 256 =
    // 4608.
    return 1024 + layers * 640 + plan.sources.size() * 384 + plan.transitions.size() * 256;
}

}  // namespace

void CompositionPlan::writeJson(JsonTextWriter& writer) const { writePlanJson(*this, writer, PlanRevisionKey::written); }

std::string CompositionPlan::signatureText() const {
    JsonTextWriter writer(planTextCapacity(*this));
    writePlanJson(*this, writer, PlanRevisionKey::leftOut);
    return writer.take();
}

std::string CompositionPlan::toJsonText() const {
    JsonTextWriter writer(planTextCapacity(*this));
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
    // The parameters go through jsonMembersHash to agree with operator==, which ignores key order:
    // transitions that compare equal must also hash equal.
    return ValueHash::of(transition.transitionId, transition.kind, transition.outgoingLayerId,
                         transition.incomingLayerId, transition.startUs, transition.endUs, transition.progress,
                         jsonMembersHash(transition.versionedParameters));
}

}  // namespace orvelle
