#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace orvelle {

// The look of a text overlay. Lengths ending in Em are multiples of the font size. Colours are
// 32-bit ARGB values kept exactly as read (never masked: a value beyond 32 bits is written back as
// it came; consumers use the low 32 bits). Nothing here is limited: the painters apply their own
// bounds.
//
// Immutable values: a change is a new value made by copyWith. In a `Changes`, an empty member
// keeps the current value; for an optional member the change is itself optional, so a change
// holding an empty value clears the member (`.shadow = std::optional<TextShadowStyle>()`).

enum class TextOverlayAlign { left, center, right };
inline constexpr std::array<std::string_view, 3> kTextOverlayAlignNames = {"left", "center", "right"};

class TextShadowStyle {
public:
    struct Changes {
        std::optional<int64_t> color;
        std::optional<double> blurEm;
        std::optional<double> offsetXEm;
        std::optional<double> offsetYEm;
    };

    TextShadowStyle() = default;

    int64_t color() const { return color_; }
    double blurEm() const { return blurEm_; }
    double offsetXEm() const { return offsetXEm_; }
    double offsetYEm() const { return offsetYEm_; }

    TextShadowStyle copyWith(const Changes& changes) const;

    static TextShadowStyle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextShadowStyle&) const = default;

private:
    int64_t color_ = 0xB3000000;
    double blurEm_ = 0.08;
    double offsetXEm_ = 0.03;
    double offsetYEm_ = 0.05;
};

class TextGlowStyle {
public:
    struct Changes {
        std::optional<int64_t> color;
        std::optional<double> radiusEm;
    };

    TextGlowStyle() = default;

    int64_t color() const { return color_; }
    double radiusEm() const { return radiusEm_; }

    TextGlowStyle copyWith(const Changes& changes) const;

    static TextGlowStyle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextGlowStyle&) const = default;

private:
    int64_t color_ = 0xFF6EE7FF;
    double radiusEm_ = 0.25;
};

// The plate behind the text; `shape` names one of the plate shapes the background painter draws.
class TextBackgroundStyle {
public:
    struct Changes {
        std::optional<int64_t> color;
        std::optional<double> paddingEm;
        std::optional<double> cornerRadiusEm;
        std::optional<bool> fillCanvas;
        std::optional<std::string> shape;
    };

    TextBackgroundStyle() = default;

    int64_t color() const { return color_; }
    double paddingEm() const { return paddingEm_; }
    double cornerRadiusEm() const { return cornerRadiusEm_; }
    // The plate may cover the whole canvas instead of the text box.
    bool fillCanvas() const { return fillCanvas_; }
    const std::string& shape() const { return shape_; }

    TextBackgroundStyle copyWith(const Changes& changes) const;

    static TextBackgroundStyle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextBackgroundStyle&) const = default;

private:
    int64_t color_ = 0x8C0F172A;
    double paddingEm_ = 0.35;
    double cornerRadiusEm_ = 0.3;
    bool fillCanvas_ = false;
    std::string shape_ = "rect";
};

// Held as a shared immutable object: a text overlay whose style object is unchanged need not be
// laid out again.
class TextOverlayStyle {
public:
    using Ptr = std::shared_ptr<const TextOverlayStyle>;

    struct Changes {
        std::optional<std::string> fontFamily;
        std::optional<double> fontSizeFrac;
        std::optional<int64_t> fontWeightIndex;
        std::optional<bool> italic;
        std::optional<double> letterSpacingEm;
        std::optional<double> lineHeight;
        std::optional<TextOverlayAlign> align;
        std::optional<int64_t> fillColor;
        std::optional<std::optional<int64_t>> fillGradientColor;
        std::optional<double> strokeWidthEm;
        std::optional<int64_t> strokeColor;
        std::optional<std::optional<TextShadowStyle>> shadow;
        std::optional<std::optional<TextGlowStyle>> glow;
        std::optional<std::optional<TextBackgroundStyle>> background;
        std::optional<std::optional<int64_t>> accentColor;
        std::optional<std::optional<int64_t>> highlightColor;
        std::optional<std::optional<double>> gradientAngleDeg;
    };

    TextOverlayStyle() = default;

    // A text overlay font id; unknown ids fall back on lookup.
    const std::string& fontFamily() const { return fontFamily_; }
    // Of the reference height the painter is given.
    double fontSizeFrac() const { return fontSizeFrac_; }
    // On the 100..900 scale.
    int64_t fontWeightIndex() const { return fontWeightIndex_; }
    bool italic() const { return italic_; }
    double letterSpacingEm() const { return letterSpacingEm_; }
    double lineHeight() const { return lineHeight_; }
    TextOverlayAlign align() const { return align_; }
    int64_t fillColor() const { return fillColor_; }
    // Second colour of a fill gradient; none: a plain fill.
    const std::optional<int64_t>& fillGradientColor() const { return fillGradientColor_; }
    // 0: no outline.
    double strokeWidthEm() const { return strokeWidthEm_; }
    int64_t strokeColor() const { return strokeColor_; }
    const std::optional<TextShadowStyle>& shadow() const { return shadow_; }
    const std::optional<TextGlowStyle>& glow() const { return glow_; }
    const std::optional<TextBackgroundStyle>& background() const { return background_; }
    const std::optional<int64_t>& accentColor() const { return accentColor_; }
    const std::optional<int64_t>& highlightColor() const { return highlightColor_; }
    const std::optional<double>& gradientAngleDeg() const { return gradientAngleDeg_; }

    // A new object with the given members replaced as given; nothing is limited.
    Ptr copyWith(const Changes& changes) const;

    // Forgiving: every missing or unusable key takes its default (a "fontFamily" that is not a
    // string included), so one odd style never makes a whole project unreadable.
    static Ptr fromJson(const Json& object);
    Json toJson() const;
    // Value equality over every member (doubles by numeric equality: a NaN equals nothing).
    bool operator==(const TextOverlayStyle&) const = default;

private:
    std::string fontFamily_ = "inter";
    double fontSizeFrac_ = 0.07;
    int64_t fontWeightIndex_ = 600;
    bool italic_ = false;
    double letterSpacingEm_ = 0.0;
    double lineHeight_ = 1.2;
    TextOverlayAlign align_ = TextOverlayAlign::center;
    int64_t fillColor_ = 0xFFFFFFFF;
    std::optional<int64_t> fillGradientColor_;
    double strokeWidthEm_ = 0.0;
    int64_t strokeColor_ = 0xFF000000;
    std::optional<TextShadowStyle> shadow_;
    std::optional<TextGlowStyle> glow_;
    std::optional<TextBackgroundStyle> background_;
    std::optional<int64_t> accentColor_;
    std::optional<int64_t> highlightColor_;
    std::optional<double> gradientAngleDeg_;
};

std::size_t valueHash(const TextShadowStyle& shadow);
std::size_t valueHash(const TextGlowStyle& glow);
std::size_t valueHash(const TextBackgroundStyle& background);
std::size_t valueHash(const TextOverlayStyle& style);

}  // namespace orvelle
