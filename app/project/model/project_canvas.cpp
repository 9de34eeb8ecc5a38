/*
 * Reads, writes and copies the canvas record. Reading accepts two generations of aspect keys
 * through aspectNumber, while writing uses the newer names alone, so a document with the older
 * keys comes out converted once saved.
 */
#include "project/model/project_canvas.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

namespace {

int64_t aspectNumber(const Json& object, const char* key, const char* olderKey, int64_t fallback) {
    // The older key is tried only when the newer one holds no number, so a newer 0 goes straight
    // to the fallback. Each side falls back alone: a lone "width" of 4 gives 4:9.
    auto number = asIntOrNull(jsonMember(object, key));
    if (!number) {
        number = asIntOrNull(jsonMember(object, olderKey));
    }
    return number && *number > 0 ? *number : fallback;
}

}  // namespace

ProjectCanvas::Ptr ProjectCanvas::withReferenceSize(int64_t width, int64_t height) const {
    auto copy = std::make_shared<ProjectCanvas>(*this);
    copy->referenceWidth = width;
    copy->referenceHeight = height;
    return copy;
}

Json ProjectCanvas::toJson() const {
    Json json = Json::object();
    json["aspectWidth"] = aspectWidth;
    json["aspectHeight"] = aspectHeight;
    json["presetId"] = presetId;
    json["referenceWidth"] = jsonOrNull(referenceWidth);
    json["referenceHeight"] = jsonOrNull(referenceHeight);
    return json;
}

ProjectCanvas::Ptr ProjectCanvas::fromJson(const Json& object) {
    auto canvas = std::make_shared<ProjectCanvas>();
    canvas->aspectWidth = aspectNumber(object, "aspectWidth", "width", 16);
    canvas->aspectHeight = aspectNumber(object, "aspectHeight", "height", 9);
    canvas->presetId = strictText(object, "presetId", "source");
    // Each reference side is optional on its own and kept as stored, without the above-0 rule of
    // the aspect.
    canvas->referenceWidth = asIntOrNull(jsonMember(object, "referenceWidth"));
    canvas->referenceHeight = asIntOrNull(jsonMember(object, "referenceHeight"));
    return canvas;
}

}  // namespace orvelle
