#pragma once

#include <QColor>

namespace orvelle::timeline_colors {

inline constexpr QRgb kPlayhead = 0xFF22D3EE;
inline constexpr QRgb kRulerTick = 0xFF64748B;
inline constexpr QRgb kRulerLabel = 0xFF94A3B8;
// Drawn at 0.9 opacity.
inline constexpr QRgb kSnapGuide = 0xE6FACC15;

// Row bands: shown rows dark, hidden overlay rows near-black, the main video row a shade apart.
inline constexpr QRgb kOverlayBand = 0xFF111827;
inline constexpr QRgb kHiddenBand = 0xFF070A10;
inline constexpr QRgb kBandBorder = 0xFF1E293B;
inline constexpr QRgb kHiddenBandBorder = 0xFF0F141C;
inline constexpr QRgb kGpsBand = 0xFF0B1A16;
inline constexpr QRgb kGpsBandBorder = 0xFF134E4A;
inline constexpr QRgb kMainVideoBand = 0xFF0E1726;
inline constexpr QRgb kVideoBand = 0xFF111A2B;
inline constexpr QRgb kAudioBand = 0xFF0F1624;

// The header column until the headers get their contents.
inline constexpr QRgb kHeaderBackdrop = 0xFF0C1322;
inline constexpr QRgb kHeader = 0xFF131C2E;
inline constexpr QRgb kHeaderButton = 0xFF1B2638;
inline constexpr QRgb kGpsHeader = 0xFF0F3B38;
// Zoomed-out GPS staging clips merged into one box: the teal of an unmatched clip.
inline constexpr QRgb kGpsRun = 0xFF0F766E;

// The whole content while an in-app drag hovers over it: cyan at 6 % with a 45 % border.
inline constexpr QRgb kDragHighlightFill = 0x0F22D3EE;
inline constexpr QRgb kDragHighlightBorder = 0x7322D3EE;
// The hover marker: pale blue, the line at 0.38 and the head at 0.52 opacity.
inline constexpr QRgb kHoverMarkerLine = 0x61BFDBFE;
inline constexpr QRgb kHoverMarkerHead = 0x85BFDBFE;

// Plain clip boxes, until each kind gets its own painter.
inline constexpr QRgb kVideoClip = 0xFF1E3A5F;
inline constexpr QRgb kOverlayClip = 0xFF3B2F63;
inline constexpr QRgb kAudioClip = 0xFF14532D;
// The border of what deleting the selected video clip would take along.
inline constexpr QRgb kDeletePreviewBorder = 0xFFEF4444;

// A colour of the panel at another alpha.
inline QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

}  // namespace orvelle::timeline_colors
