#pragma once

#include <cstddef>

#include "core/json.h"

namespace orvelle {

// A rectangle in the unit square of the source picture: (0, 0) the top-left corner, (1, 1) the
// bottom-right one. Kept as origin and size, the numbers its JSON form {"x", "y", "w", "h"}
// stores, so that reading and writing it again gives back the same text. A value.
struct NormalizedRect {
    double left = 0.0;
    double top = 0.0;
    double width = 1.0;
    double height = 1.0;

    double right() const { return left + width; }
    double bottom() const { return top + height; }
    double centerX() const { return left + width / 2.0; }
    double centerY() const { return top + height / 2.0; }

    static NormalizedRect full() { return {}; }

    Json toJson() const;

    bool operator==(const NormalizedRect&) const = default;
};

std::size_t valueHash(const NormalizedRect& rect);

// Reads {"x", "y", "w", "h"} or the older {"left", "top", "width", "height"} (a key counts only
// when it holds a number). The origin is clamped to [0, 1], each size to [0.001, 1], then the
// origin is pulled back so that the rectangle fits the unit square. Never fails.
NormalizedRect readNormalizedRect(const Json& object);

}  // namespace orvelle
