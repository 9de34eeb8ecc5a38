#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace orvelle {

// The look of a text overlay. Lengths ending in Em are multiples of the font size. Colours are
// 32-bit ARGB values kept exactly as read (never masked: a value beyond 32 bits is written back as
// it came; consumers use the low 32 bits). Nothing here is limited: the painters apply their own
// bounds. Records are plain values: a change is a modified copy.

enum class TextOverlayAlign { left, center, right };
inline constexpr std::array<std::string_view, 3> kTextOverlayAlignNames = {"left", "center", "right"};

struct TextShadowStyle {
    int64_t color = 0xB3000000;
    double blurEm = 0.08;
    double offsetXEm = 0.03;
    double offsetYEm = 0.05;

    static TextShadowStyle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextShadowStyle&) const = default;
};

struct TextGlowStyle {
    int64_t color = 0xFF6EE7FF;
    double radiusEm = 0.25;

    static TextGlowStyle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextGlowStyle&) const = default;
};

// The plate behind the text; `shape` names one of the plate shapes the background painter draws.
struct TextBackgroundStyle {
    int64_t color = 0x8C0F172A;
    double paddingEm = 0.35;
    double cornerRadiusEm = 0.3;
    bool fillCanvas = false;  // the plate may cover the whole canvas instead of the text box
    std::string shape = "rect";

    static TextBackgroundStyle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextBackgroundStyle&) const = default;
};

struct TextOverlayStyle {
    std::string fontFamily = "inter";  // a text overlay font id; unknown ids fall back on lookup
    double fontSizeFrac = 0.07;        // of the reference height the painter is given
    int64_t fontWeightIndex = 600;     // 100..900 scale
    bool italic = false;
    double letterSpacingEm = 0.0;
    double lineHeight = 1.2;
    TextOverlayAlign align = TextOverlayAlign::center;
    int64_t fillColor = 0xFFFFFFFF;
    std::optional<int64_t> fillGradientColor;  // second gradient colour; absent: plain fill
    double strokeWidthEm = 0.0;                // 0: no outline
    int64_t strokeColor = 0xFF000000;
    std::optional<TextShadowStyle> shadow;
    std::optional<TextGlowStyle> glow;
    std::optional<TextBackgroundStyle> background;
    std::optional<int64_t> accentColor;
    std::optional<int64_t> highlightColor;
    std::optional<double> gradientAngleDeg;

    // Forgiving: every missing or unusable key takes its default (a "fontFamily" that is not a
    // string included), so one odd style never makes a whole project unreadable.
    static TextOverlayStyle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextOverlayStyle&) const = default;
};

std::size_t valueHash(const TextShadowStyle& shadow);
std::size_t valueHash(const TextGlowStyle& glow);
std::size_t valueHash(const TextBackgroundStyle& background);
std::size_t valueHash(const TextOverlayStyle& style);

}  // namespace orvelle
