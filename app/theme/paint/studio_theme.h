#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>
#include <QString>

namespace orvelle::theme {

// The studio's dark theme.
inline constexpr QRgb kPrimary = 0xFF6EE7FF;
inline constexpr QRgb kSecondary = 0xFF22D3EE;
inline constexpr QRgb kError = 0xFFEF4444;
inline constexpr QRgb kOnAccent = 0xFF000000;
inline constexpr QRgb kSurface = 0xFF0F1520;
inline constexpr QRgb kText = 0xFFE2E8F0;
inline constexpr QRgb kPageBackground = 0xFF070B14;
inline constexpr QRgb kDivider = 0xFF1E293B;
inline constexpr QRgb kSmallText = 0xFF64748B;
// What lies over the studio's surfaces (a message bar over the timeline) stands on a lighter
// slate inside a lighter outline, so its box shows on the surface and on the page alike.
inline constexpr QRgb kRaisedSurface = 0xFF1E293B;
inline constexpr QRgb kRaisedOutline = 0xFF475569;
// The ink on the error red (white on it reads at about 4.2:1, black at about 5:1).
inline constexpr QRgb kOnError = 0xFF000000;

// The accent of the icon rail and the AI gradient's stops.
inline constexpr QRgb kAccent = 0xFF22D3EE;
inline constexpr QRgb kAiGradientStart = 0xFF22D3EE;
inline constexpr QRgb kAiGradientMiddle = 0xFF818CF8;
inline constexpr QRgb kAiGradientEnd = 0xFFE879F9;
// The ink drawn on the AI gradient.
inline constexpr QRgb kAiInk = 0xFF071018;

QPalette studioPalette();
// Makes the studio palette the application's, so that every window the program opens takes it:
// dialogs, the file chooser and menus are windows of their own and inherit no palette from the
// studio's widgets, while the studio's style sheet (light label text) does reach them. Without
// this they kept the platform's light base under that light text.
void useStudioPaletteEverywhere();
// The style sheet of the studio's root widget: page, text and divider colours.
QString studioStyleSheet();

// The studio's slim vertical scroll bar on the dark surface, as a style sheet for a scrolling
// area (the platform's own bar is light and wide).
QString slimScrollBarStyleSheet();

// The AI gradient over `area`: top-left to bottom-right, the three stops at 0, 0.52 and 1.
QLinearGradient aiGradient(const QRectF& area);

// The standard icon set (the bundled "Material Icons" face); its glyphs are in icon_glyphs.h.
QFont materialIconFont(int pixelSize);
QString iconText(char16_t glyph);

}  // namespace orvelle::theme
