#pragma once

#include <string>

#include "core/canonical_json.h"
#include "core/json.h"
#include "timeline/model/normalized_rect.h"

// The plan's records write their JSON text straight through a JsonTextWriter (the plan of a long
// timeline is written on every edit); their JSON maps are read back from that one text, so the
// key lists live in one place.

namespace orvelle {

template <typename Record>
std::string writtenJsonText(const Record& record) {
    JsonTextWriter writer;
    record.writeJson(writer);
    return writer.take();
}

template <typename Record>
Json writtenJson(const Record& record) {
    return Json::parse(writtenJsonText(record));
}

// The rectangle object of every crop: "x" left, "y" top, "w" width, "h" height.
inline void writeRect(JsonTextWriter& writer, const NormalizedRect& rect) {
    writer.beginObject();
    writer.key("x").value(rect.left).key("y").value(rect.top);
    writer.key("w").value(rect.width).key("h").value(rect.height);
    writer.endObject();
}

}  // namespace orvelle
