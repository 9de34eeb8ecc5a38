#pragma once

#include <QImage>
#include <QSize>

#include "text/model/text_overlay_style.h"

namespace orvelle {

// The picture of a style preset's tile: "Aa" (or `text`) drawn by the text overlay painter with the
// preset's style and the default animations, 1000 ms into a 3000 ms clip, on a frame 260 px high
// (so the text is fontSizeFrac × 260 px), centred in a transparent image of `size` logical pixels
// at `devicePixelRatio`.
QImage paintTextStylePresetTile(const TextOverlayStyle::Ptr& style, QSize size, double devicePixelRatio = 1.0,
                                const QString& text = QStringLiteral("Aa"));

// The tile of `style` from a cache kept by style value (UI thread only): a preset is drawn once
// however often the style tab is built or refreshed.
QImage cachedTextStylePresetTile(const TextOverlayStyle::Ptr& style, QSize size, double devicePixelRatio);

}  // namespace orvelle
