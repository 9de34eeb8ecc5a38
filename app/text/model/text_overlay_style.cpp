#include "text/model/text_overlay_style.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {
TextShadowStyle TextShadowStyle::fromJson(const Json& object) {
    const TextShadowStyle defaults;
    TextShadowStyle shadow;
    shadow.color = intMemberOr(object, "color", defaults.color);
    shadow.blurEm = doubleMemberOr(object, "blurEm", defaults.blurEm);
    shadow.offsetXEm = doubleMemberOr(object, "offsetXEm", defaults.offsetXEm);
    shadow.offsetYEm = doubleMemberOr(object, "offsetYEm", defaults.offsetYEm);
    return shadow;
}

Json TextShadowStyle::toJson() const {
    Json json = Json::object();
    json["color"] = color;
    json["blurEm"] = blurEm;
    json["offsetXEm"] = offsetXEm;
    json["offsetYEm"] = offsetYEm;
    return json;
}

TextGlowStyle TextGlowStyle::fromJson(const Json& object) {
    const TextGlowStyle defaults;
    TextGlowStyle glow;
    glow.color = intMemberOr(object, "color", defaults.color);
    glow.radiusEm = doubleMemberOr(object, "radiusEm", defaults.radiusEm);
    return glow;
}

Json TextGlowStyle::toJson() const {
    Json json = Json::object();
    json["color"] = color;
    json["radiusEm"] = radiusEm;
    return json;
}

TextBackgroundStyle TextBackgroundStyle::fromJson(const Json& object) {
    const TextBackgroundStyle defaults;
    TextBackgroundStyle background;
    background.color = intMemberOr(object, "color", defaults.color);
    background.paddingEm = doubleMemberOr(object, "paddingEm", defaults.paddingEm);
    background.cornerRadiusEm = doubleMemberOr(object, "cornerRadiusEm", defaults.cornerRadiusEm);
    background.fillCanvas = isTrueMember(object, "fillCanvas");
    background.shape = textMemberOr(object, "shape", defaults.shape);
    return background;
}

Json TextBackgroundStyle::toJson() const {
    Json json = Json::object();
    json["color"] = color;
    json["paddingEm"] = paddingEm;
    json["cornerRadiusEm"] = cornerRadiusEm;
    json["fillCanvas"] = fillCanvas;
    json["shape"] = shape;
    return json;
}

TextOverlayStyle TextOverlayStyle::fromJson(const Json& object) {
    const TextOverlayStyle defaults;
    TextOverlayStyle style;
    style.fontFamily = textMemberOr(object, "fontFamily", defaults.fontFamily);
    style.fontSizeFrac = doubleMemberOr(object, "fontSizeFrac", defaults.fontSizeFrac);
    style.fontWeightIndex = intMemberOr(object, "fontWeightIndex", defaults.fontWeightIndex);
    style.italic = isTrueMember(object, "italic");
    style.letterSpacingEm = doubleMemberOr(object, "letterSpacingEm", defaults.letterSpacingEm);
    style.lineHeight = doubleMemberOr(object, "lineHeight", defaults.lineHeight);
    style.align = enumFromName(jsonMember(object, "align"), kTextOverlayAlignNames, defaults.align);
    style.fillColor = intMemberOr(object, "fillColor", defaults.fillColor);
    style.fillGradientColor = asIntOrNull(jsonMember(object, "fillGradientColor"));
    style.strokeWidthEm = doubleMemberOr(object, "strokeWidthEm", defaults.strokeWidthEm);
    style.strokeColor = intMemberOr(object, "strokeColor", defaults.strokeColor);
    style.shadow = objectMemberOrNull(object, "shadow", TextShadowStyle::fromJson);
    style.glow = objectMemberOrNull(object, "glow", TextGlowStyle::fromJson);
    style.background = objectMemberOrNull(object, "background", TextBackgroundStyle::fromJson);
    style.accentColor = asIntOrNull(jsonMember(object, "accentColor"));
    style.highlightColor = asIntOrNull(jsonMember(object, "highlightColor"));
    style.gradientAngleDeg = asFiniteDoubleOrNull(jsonMember(object, "gradientAngleDeg"));
    return style;
}

Json TextOverlayStyle::toJson() const {
    Json json = Json::object();
    json["fontFamily"] = fontFamily;
    json["fontSizeFrac"] = fontSizeFrac;
    json["fontWeightIndex"] = fontWeightIndex;
    json["italic"] = italic;
    json["letterSpacingEm"] = letterSpacingEm;
    json["lineHeight"] = lineHeight;
    json["align"] = enumName(align, kTextOverlayAlignNames);
    json["fillColor"] = fillColor;
    if (fillGradientColor) {
        json["fillGradientColor"] = *fillGradientColor;
    }
    json["strokeWidthEm"] = strokeWidthEm;
    json["strokeColor"] = strokeColor;
    if (shadow) {
        json["shadow"] = shadow->toJson();
    }
    if (glow) {
        json["glow"] = glow->toJson();
    }
    if (background) {
        json["background"] = background->toJson();
    }
    if (accentColor) {
        json["accentColor"] = *accentColor;
    }
    if (highlightColor) {
        json["highlightColor"] = *highlightColor;
    }
    if (gradientAngleDeg) {
        json["gradientAngleDeg"] = *gradientAngleDeg;
    }
    return json;
}

std::size_t valueHash(const TextShadowStyle& shadow) {
    return ValueHash::of(shadow.color, shadow.blurEm, shadow.offsetXEm, shadow.offsetYEm);
}

std::size_t valueHash(const TextGlowStyle& glow) {
    return ValueHash::of(glow.color, glow.radiusEm);
}

std::size_t valueHash(const TextBackgroundStyle& background) {
    return ValueHash::of(background.color, background.paddingEm, background.cornerRadiusEm, background.fillCanvas,
                         background.shape);
}

std::size_t valueHash(const TextOverlayStyle& style) {
    return ValueHash::of(style.fontFamily, style.fontSizeFrac, style.fontWeightIndex, style.italic,
                         style.letterSpacingEm, style.lineHeight, style.align, style.fillColor, style.fillGradientColor,
                         style.strokeWidthEm, style.strokeColor, style.shadow, style.glow, style.background,
                         style.accentColor, style.highlightColor, style.gradientAngleDeg);
}

}  // namespace orvelle
