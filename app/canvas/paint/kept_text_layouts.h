#pragma once

#include <memory>

#include <QString>

#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/canvas_text_style.h"

namespace orvelle {

// A laid-out text, kept between frames: dials, cards and text overlays draw the same few texts
// every frame, and shaping them again costs more than the rest of such a frame. Keyed by the text,
// the style and the options; the store is emptied whole when it fills up. Each thread has its own
// store, and a layout it returns is drawn on the thread that asked for it.
std::shared_ptr<const CanvasTextLayout> cachedTextLayout(const QString& text, const CanvasTextStyle& style,
                                                         const TextLayoutOptions& options);

}  // namespace orvelle
