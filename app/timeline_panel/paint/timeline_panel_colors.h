#pragma once

#include <QColor>

namespace orvelle::timeline_colors {

inline constexpr QRgb kPlayhead = 0xFF22D3EE;
inline constexpr QRgb kRulerTick = 0xFF64748B;
inline constexpr QRgb kRulerLabel = 0xFF94A3B8;
// Drawn at 0.9 opacity.
inline constexpr QRgb kSnapGuide = 0xE6FACC15;

}  // namespace orvelle::timeline_colors
