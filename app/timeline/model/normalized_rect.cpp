/*
 * Converts a normalized rectangle to and from JSON and hashes it; reading repairs whatever numbers
 * it finds, while writing stores the four fields unchanged.
 */
#include "timeline/model/normalized_rect.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

namespace {

double numberUnder(const Json& object, const char* key, const char* olderKey, double fallback) {
    // A number under the newer key wins; the older key is consulted only when the newer one holds
    // none.
    if (auto number = asDoubleOrNull(jsonMember(object, key))) {
        return *number;
    }
    return asDoubleOrNull(jsonMember(object, olderKey)).value_or(fallback);
}

}  // namespace

Json NormalizedRect::toJson() const {
    Json json = Json::object();
    json["x"] = left;
    json["y"] = top;
    json["w"] = width;
    json["h"] = height;
    return json;
}

std::size_t valueHash(const NormalizedRect& rect) {
    return ValueHash::of(rect.left, rect.top, rect.width, rect.height);
}

NormalizedRect readNormalizedRect(const Json& object) {
    const double width = std::min(std::max(numberUnder(object, "w", "width", 1.0), 0.001), 1.0);
    const double height = std::min(std::max(numberUnder(object, "h", "height", 1.0), 0.001), 1.0);
    double left = std::min(std::max(numberUnder(object, "x", "left", 0.0), 0.0), 1.0);
    double top = std::min(std::max(numberUnder(object, "y", "top", 0.0), 0.0), 1.0);
    // Sizes must be final before this step: x 0.8 with w 0.5 moves left to 0.5, so the rectangle
    // shifts and keeps its width.
    left = std::min(left, 1.0 - width);
    top = std::min(top, 1.0 - height);
    return {left, top, width, height};
}

}  // namespace orvelle
