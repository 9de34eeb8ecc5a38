#pragma once

#include <QSizeF>

#include "text/model/text_overlay_data.h"

namespace orvelle {

// Sizing a text overlay to a preview tile. The text is measured once at 100 px with the font the
// painter uses (no width limit); the result keeps the text within 82 % of the tile's width and 36 %
// of its height, with room for its plate padding and the widest of outline, glow and shadow blur.
// Non-finite size, line height and padding values measure as their defaults.

// The font size in px at which `data` fits a tile of `tileSize`: at least 4 px and at most 36 % of
// the tile height (tiles under 11.1 px high get that upper limit).
double previewFitFontSize(const TextOverlayData& data, QSizeF tileSize);

// The reference height that makes the painter draw `data` at the fitted size.
double previewFitScale(const TextOverlayData& data, QSizeF tileSize);

// `data`, or a copy with one line break added when that fits larger: only single-line texts whose
// one-line fit is under 13 px are tried.
TextOverlayData::Ptr withBalancedPreviewLineBreaks(const TextOverlayData::Ptr& data, QSizeF tileSize);

}  // namespace orvelle
