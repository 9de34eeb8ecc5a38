#pragma once

#include <QString>

#include "text/model/text_overlay_data.h"

namespace orvelle {

// The one-line summaries under the text style tab's section titles, and the rules that decide
// which rows and sections the tab shows.

QString fillSummary(const TextOverlayStyle& style);        // "White · Solid"
QString backgroundSummary(const TextOverlayStyle& style);  // "Rectangle · 55%", "Off"
QString outlineSummary(const TextOverlayStyle& style);     // "Black · 4", "Off"
QString depthSummary(const TextOverlayStyle& style);       // "Shadow on · Glow on", "Off"
QString emphasisSummary(const TextOverlayStyle& style);    // "Accent #22D3EE", "Off"

// "Rectangle" for "rect" (or an empty shape), else the name with its first letter upper-cased.
QString backgroundShapeLabel(const std::string& shape);
// The shapes whose plates have rounded corners: "rect", "speech", "callout", "sticker".
bool shapeHasCornerRadius(const std::string& shape);
// Only a rectangular plate can fill the whole box.
bool shapeCanFillCanvas(const std::string& shape);

// Whether the text's animated-text definition draws with the accent (or highlight) colour, so
// the Emphasis colors section has something to set.
bool usesAccentColor(const TextOverlayData& data);
bool usesHighlightColor(const TextOverlayData& data);

// The Text tab's conditional rows.
bool hasTextPath(const TextOverlayData& data);        // an animated-text definition with a layout
bool showsTracking(const TextOverlayData& data);      // two or more non-space code points
bool showsLineHeight(const TextOverlayData& data);    // no path and a line break in the content

}  // namespace orvelle
