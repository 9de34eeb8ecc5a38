#pragma once

#include <string>
#include <vector>

#include "text/model/text_overlay_data.h"
#include "timeline/model/overlay_clip.h"

namespace orvelle {

// Where a preset's text sits when it is dropped, as fractions of the video frame (origin top left).
struct TextOverlayPlacementHint {
    OverlayOffset offset;
    OverlaySize size;
};

// A ready-made text overlay of the text panel: its look, animation and first placement.
struct TextCreationPreset {
    std::string id;
    std::string label;
    TextOverlayData::Ptr data;
    TextOverlayPlacementHint placement;
};

// The fifteen presets in the order the panel shows them; built once, shared read-only.
const std::vector<TextCreationPreset>& textCreationPresets();

}  // namespace orvelle
