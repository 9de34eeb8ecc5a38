#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"

namespace orvelle {

// The output canvas: its aspect ratio and, when set, the reference size in pixels that preview
// and export sizes derive from. Compared by identity.
struct ProjectCanvas {
    using Ptr = std::shared_ptr<const ProjectCanvas>;

    // Both above 0.
    int64_t aspectWidth = 16;
    int64_t aspectHeight = 9;
    // The canvas preset chosen; "source" when none.
    std::string presetId = "source";
    std::optional<int64_t> referenceWidth;
    std::optional<int64_t> referenceHeight;

    // A new canvas with the reference size set; aspect and preset kept.
    Ptr withReferenceSize(int64_t width, int64_t height) const;

    Json toJson() const;
    // Reads the older "width" and "height" when the aspect keys hold no number; a result that is
    // not above 0 gives 16:9.
    static Ptr fromJson(const Json& object);
};

}  // namespace orvelle
