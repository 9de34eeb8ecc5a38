#include "text/model/text_style_presets.h"

namespace orvelle {
namespace {

using StyleChanges = TextOverlayStyle::Changes;

TextStylePreset stylePreset(const char* id, const char* label, const StyleChanges& changes,
                            TextOverlayAnimations::Ptr animations = nullptr) {
    return {id, QString::fromLatin1(label), TextOverlayStyle().copyWith(changes), std::move(animations)};
}

TextBackgroundStyle plate(int64_t color, double paddingEm, double cornerRadiusEm, bool fillCanvas = false) {
    return TextBackgroundStyle().copyWith(
        {.color = color, .paddingEm = paddingEm, .cornerRadiusEm = cornerRadiusEm, .fillCanvas = fillCanvas});
}

std::vector<TextStylePreset> buildTextStylePresets() {
    // A banner runs across the picture, so it wipes in from the left and fades away.
    const auto bannerAnimations = TextOverlayAnimations().copyWith({
        .inAnim = TextAnimSpec().copyWith(
            {.kind = TextAnimKind::wipe, .durationMs = 600, .direction = TextAnimDirection::right}),
        .outAnim = TextAnimSpec().copyWith({.kind = TextAnimKind::fade, .durationMs = 400}),
    });
    const TextShadowStyle softShadow = TextShadowStyle().copyWith(
        {.color = 0xB3000000, .blurEm = 0.12, .offsetXEm = 0.04, .offsetYEm = 0.06});
    return {
        // The look of a new text, without animations of its own.
        stylePreset("clean", "Clean", {}),
        // Subtitle-like: smaller, regular weight, on a dark translucent box.
        stylePreset("caption", "Caption",
                    {.fontSizeFrac = 0.05, .fontWeightIndex = 400, .background = plate(0xB3000000, 0.3, 0.15)}),
        // Dark words on a fully rounded white plate.
        stylePreset("pill", "Pill",
                    {.fontFamily = "poppins", .fontSizeFrac = 0.055, .fontWeightIndex = 600, .fillColor = 0xFF0F172A,
                     .background = plate(0xFFFFFFFF, 0.45, 1.0)}),
        stylePreset("banner", "Banner",
                    {.fontFamily = "montserrat", .fontSizeFrac = 0.06, .fontWeightIndex = 800,
                     .letterSpacingEm = 0.04, .background = plate(0xE60F172A, 0.4, 0.0, true)},
                    bannerAnimations),
        // A pale cyan core in a wide cyan glow.
        stylePreset("neon", "Neon",
                    {.fontFamily = "bebasNeue", .fontSizeFrac = 0.09, .fontWeightIndex = 400,
                     .letterSpacingEm = 0.06, .fillColor = 0xFFE0FCFF,
                     .glow = TextGlowStyle().copyWith({.color = 0xFF22D3EE, .radiusEm = 0.45})}),
        // Hollow letters: a transparent fill inside a white outline.
        stylePreset("outline", "Outline",
                    {.fontFamily = "montserrat", .fontSizeFrac = 0.08, .fontWeightIndex = 800,
                     .fillColor = 0x00FFFFFF, .strokeWidthEm = 0.05, .strokeColor = 0xFFFFFFFF}),
        stylePreset("shadowed", "Shadowed", {.fontWeightIndex = 800, .shadow = softShadow}),
        stylePreset("gradient", "Gradient",
                    {.fontFamily = "poppins", .fontSizeFrac = 0.08, .fontWeightIndex = 800, .fillColor = 0xFF22D3EE,
                     .fillGradientColor = std::optional<int64_t>(0xFFA78BFA), .gradientAngleDeg = std::optional<double>(90.0)}),
        // Light, small and widely spaced.
        stylePreset("minimal", "Minimal",
                    {.fontSizeFrac = 0.045, .fontWeightIndex = 300, .letterSpacingEm = 0.15}),
        // Big condensed yellow capitals with a black outline and shadow.
        stylePreset("impact", "Impact",
                    {.fontFamily = "anton", .fontSizeFrac = 0.11, .fontWeightIndex = 400, .fillColor = 0xFFFACC15,
                     .strokeWidthEm = 0.06, .strokeColor = 0xFF000000, .shadow = softShadow}),
    };
}

}  // namespace

const std::vector<TextStylePreset>& textStylePresets() {
    static const std::vector<TextStylePreset> presets = buildTextStylePresets();
    return presets;
}

}  // namespace orvelle
