#pragma once

#include <optional>
#include <string>

#include "text/model/text_overlay_data.h"
#include "timeline/model/timeline.h"

namespace orvelle {

// Whether a timeline uses a saved AI text design: some text overlay clip was made from the
// design's media (`aiMediaId`), or, when the design has an animated-text definition, some text
// overlay clip not made from any saved design has an equal definition and an equal style. A null
// design matches by media id only; a timeline without text clips never matches.
bool timelineUsesTextDesign(const Timeline& timeline, const TextOverlayData::Ptr& design, const std::string& aiMediaId);

}  // namespace orvelle
