#pragma once

#include <string>
#include <vector>

#include <QString>

#include "text/model/text_overlay_animations.h"
#include "text/model/text_overlay_style.h"

namespace orvelle {

// One of the ten one-tap looks of the text style tab. Applying it stores its whole style and,
// when it has some, its animations; a preset without animations keeps the text's own.
struct TextStylePreset {
    std::string id;
    QString label;
    TextOverlayStyle::Ptr style;
    TextOverlayAnimations::Ptr animations;  // null: keep the text's animations
};

// clean, caption, pill, banner, neon, outline, shadowed, gradient, minimal, impact, in this order.
// Built once; the objects are shared by every caller.
const std::vector<TextStylePreset>& textStylePresets();

}  // namespace orvelle
