/*
 * Copies, reads, writes and hashes the look of a text overlay and its optional shadow, glow and
 * background. Each reader starts from a default-constructed value and passes the member's current
 * value as the fallback, so most defaults are stated once, in the class. Optional members are
 * written only when set, and their absence reads back as unset. The outer style hands its nested
 * objects to the readers and writers of the smaller types.
 */
#include "text/model/text_overlay_style.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

// Members are replaced independently: changing only blurEm to 0.2 on a default shadow keeps the
// offsets 0.03 and 0.05 and the colour 0xB3000000.
TextShadowStyle TextShadowStyle::copyWith(const Changes& changes) const {
    TextShadowStyle copy = *this;
    copy.color_ = changes.color.value_or(color_);
    copy.blurEm_ = changes.blurEm.value_or(blurEm_);
    copy.offsetXEm_ = changes.offsetXEm.value_or(offsetXEm_);
    copy.offsetYEm_ = changes.offsetYEm.value_or(offsetYEm_);
    return copy;
}

TextShadowStyle TextShadowStyle::fromJson(const Json& object) {
    TextShadowStyle shadow;
    // The fallback is the value the member was constructed with, so a changed class default also
    // changes how files without the key are read.
    shadow.color_ = intMemberOr(object, "color", shadow.color_);
    shadow.blurEm_ = doubleMemberOr(object, "blurEm", shadow.blurEm_);
    shadow.offsetXEm_ = doubleMemberOr(object, "offsetXEm", shadow.offsetXEm_);
    shadow.offsetYEm_ = doubleMemberOr(object, "offsetYEm", shadow.offsetYEm_);
    return shadow;
}

// Every key is written, defaults included, so a saved shadow keeps its look if the class defaults
// change later.
Json TextShadowStyle::toJson() const {
    Json json = Json::object();
    json["color"] = color_;
    json["blurEm"] = blurEm_;
    json["offsetXEm"] = offsetXEm_;
    json["offsetYEm"] = offsetYEm_;
    return json;
}

TextGlowStyle TextGlowStyle::copyWith(const Changes& changes) const {
    TextGlowStyle copy = *this;
    copy.color_ = changes.color.value_or(color_);
    copy.radiusEm_ = changes.radiusEm.value_or(radiusEm_);
    return copy;
}

// Given {}, this returns a default glow, not the absence of one; whether there is a glow at all is
// decided by the caller, TextOverlayStyle::fromJson.
TextGlowStyle TextGlowStyle::fromJson(const Json& object) {
    TextGlowStyle glow;
    glow.color_ = intMemberOr(object, "color", glow.color_);
    glow.radiusEm_ = doubleMemberOr(object, "radiusEm", glow.radiusEm_);
    return glow;
}

Json TextGlowStyle::toJson() const {
    Json json = Json::object();
    // Written as a plain number: the default 0xFF6EE7FF goes out as 4285458431, which would not
    // fit a signed 32-bit integer and is why the member has 64 bits.
    json["color"] = color_;
    json["radiusEm"] = radiusEm_;
    return json;
}

TextBackgroundStyle TextBackgroundStyle::copyWith(const Changes& changes) const {
    TextBackgroundStyle copy = *this;
    copy.color_ = changes.color.value_or(color_);
    copy.paddingEm_ = changes.paddingEm.value_or(paddingEm_);
    copy.cornerRadiusEm_ = changes.cornerRadiusEm.value_or(cornerRadiusEm_);
    copy.fillCanvas_ = changes.fillCanvas.value_or(fillCanvas_);
    copy.shape_ = changes.shape.value_or(shape_);
    return copy;
}

TextBackgroundStyle TextBackgroundStyle::fromJson(const Json& object) {
    TextBackgroundStyle background;
    background.color_ = intMemberOr(object, "color", background.color_);
    background.paddingEm_ = doubleMemberOr(object, "paddingEm", background.paddingEm_);
    background.cornerRadiusEm_ = doubleMemberOr(object, "cornerRadiusEm", background.cornerRadiusEm_);
    // No fallback is passed, so the class default of fillCanvas_ is not consulted here; changing
    // that default would not change what is read.
    background.fillCanvas_ = isTrueMember(object, "fillCanvas");
    // The name is not compared with the known shapes, so an unfamiliar one is kept and written
    // back unchanged.
    background.shape_ = textMemberOr(object, "shape", background.shape_);
    return background;
}

Json TextBackgroundStyle::toJson() const {
    Json json = Json::object();
    json["color"] = color_;
    json["paddingEm"] = paddingEm_;
    json["cornerRadiusEm"] = cornerRadiusEm_;
    json["fillCanvas"] = fillCanvas_;
    json["shape"] = shape_;
    return json;
}

TextOverlayStyle::Ptr TextOverlayStyle::copyWith(const Changes& changes) const {
    // Starts from a full copy, so a member left out of the assignments below would silently keep
    // its old value; a new member needs a line here as well as in Changes.
    auto copy = std::make_shared<TextOverlayStyle>(*this);
    copy->fontFamily_ = changes.fontFamily.value_or(fontFamily_);
    copy->fontSizeFrac_ = changes.fontSizeFrac.value_or(fontSizeFrac_);
    copy->fontWeightIndex_ = changes.fontWeightIndex.value_or(fontWeightIndex_);
    copy->italic_ = changes.italic.value_or(italic_);
    copy->letterSpacingEm_ = changes.letterSpacingEm.value_or(letterSpacingEm_);
    copy->lineHeight_ = changes.lineHeight.value_or(lineHeight_);
    copy->align_ = changes.align.value_or(align_);
    copy->fillColor_ = changes.fillColor.value_or(fillColor_);
    // The change is an optional inside an optional, so value_or yields the inner one: an empty
    // outer keeps the gradient colour, and an outer holding an empty inner clears it, which makes
    // the fill plain.
    copy->fillGradientColor_ = changes.fillGradientColor.value_or(fillGradientColor_);
    copy->strokeWidthEm_ = changes.strokeWidthEm.value_or(strokeWidthEm_);
    copy->strokeColor_ = changes.strokeColor.value_or(strokeColor_);
    // A nested style is replaced whole, not merged. To change only the blur, a caller runs
    // copyWith on the current shadow, if there is one, and passes the result.
    copy->shadow_ = changes.shadow.value_or(shadow_);
    copy->glow_ = changes.glow.value_or(glow_);
    copy->background_ = changes.background.value_or(background_);
    copy->accentColor_ = changes.accentColor.value_or(accentColor_);
    copy->highlightColor_ = changes.highlightColor.value_or(highlightColor_);
    copy->gradientAngleDeg_ = changes.gradientAngleDeg.value_or(gradientAngleDeg_);
    return copy;
}

TextOverlayStyle::Ptr TextOverlayStyle::fromJson(const Json& object) {
    auto style = std::make_shared<TextOverlayStyle>();
    style->fontFamily_ = textMemberOr(object, "fontFamily", style->fontFamily_);
    style->fontSizeFrac_ = doubleMemberOr(object, "fontSizeFrac", style->fontSizeFrac_);
    style->fontWeightIndex_ = intMemberOr(object, "fontWeightIndex", style->fontWeightIndex_);
    style->italic_ = isTrueMember(object, "italic");
    style->letterSpacingEm_ = doubleMemberOr(object, "letterSpacingEm", style->letterSpacingEm_);
    style->lineHeight_ = doubleMemberOr(object, "lineHeight", style->lineHeight_);
    // A missing or unknown name gives center, the member default.
    style->align_ = enumFromName(jsonMember(object, "align"), kTextOverlayAlignNames, style->align_);
    style->fillColor_ = intMemberOr(object, "fillColor", style->fillColor_);
    // Read without a default, so a missing key stays distinct from a stored 0, which is itself a
    // valid colour value.
    style->fillGradientColor_ = asIntOrNull(jsonMember(object, "fillGradientColor"));
    style->strokeWidthEm_ = doubleMemberOr(object, "strokeWidthEm", style->strokeWidthEm_);
    style->strokeColor_ = intMemberOr(object, "strokeColor", style->strokeColor_);
    // A missing "shadow" means no shadow, while "shadow": {} means a shadow with the default
    // colour, blur and offsets.
    style->shadow_ = objectMemberOrNull(object, "shadow", TextShadowStyle::fromJson);
    style->glow_ = objectMemberOrNull(object, "glow", TextGlowStyle::fromJson);
    style->background_ = objectMemberOrNull(object, "background", TextBackgroundStyle::fromJson);
    style->accentColor_ = asIntOrNull(jsonMember(object, "accentColor"));
    style->highlightColor_ = asIntOrNull(jsonMember(object, "highlightColor"));
    // Only a finite number is accepted as an angle; otherwise the member stays unset.
    style->gradientAngleDeg_ = asFiniteDoubleOrNull(jsonMember(object, "gradientAngleDeg"));
    return style;
}

Json TextOverlayStyle::toJson() const {
    Json json = Json::object();
    json["fontFamily"] = fontFamily_;
    json["fontSizeFrac"] = fontSizeFrac_;
    json["fontWeightIndex"] = fontWeightIndex_;
    json["italic"] = italic_;
    json["letterSpacingEm"] = letterSpacingEm_;
    json["lineHeight"] = lineHeight_;
    json["align"] = enumName(align_, kTextOverlayAlignNames);
    json["fillColor"] = fillColor_;
    // The test is for presence, not for a non-zero value, so a colour of 0 is still written.
    if (fillGradientColor_) {
        json["fillGradientColor"] = *fillGradientColor_;
    }
    json["strokeWidthEm"] = strokeWidthEm_;
    json["strokeColor"] = strokeColor_;
    // The key is left out when there is no shadow: an empty object in its place would read back as
    // a default shadow. The same holds for the glow and the background.
    if (shadow_) {
        json["shadow"] = shadow_->toJson();
    }
    if (glow_) {
        json["glow"] = glow_->toJson();
    }
    if (background_) {
        json["background"] = background_->toJson();
    }
    if (accentColor_) {
        json["accentColor"] = *accentColor_;
    }
    if (highlightColor_) {
        json["highlightColor"] = *highlightColor_;
    }
    // An angle of 0 is written too, since it differs from having no angle.
    if (gradientAngleDeg_) {
        json["gradientAngleDeg"] = *gradientAngleDeg_;
    }
    return json;
}

// Hashes the four members that the defaulted equality compares, so equal shadows get equal hashes.
std::size_t valueHash(const TextShadowStyle& shadow) {
    return ValueHash::of(shadow.color(), shadow.blurEm(), shadow.offsetXEm(), shadow.offsetYEm());
}

std::size_t valueHash(const TextGlowStyle& glow) {
    return ValueHash::of(glow.color(), glow.radiusEm());
}

// The shape is hashed as text, matching equality: two plates that differ only in the shape name
// are different values.
std::size_t valueHash(const TextBackgroundStyle& background) {
    return ValueHash::of(background.color(), background.paddingEm(), background.cornerRadiusEm(),
                         background.fillCanvas(), background.shape());
}

// Lists all seventeen members that equality compares, the optional ones passed as optionals. A
// member added to the class belongs here too; without it, styles differing only in that member
// would share a hash.
std::size_t valueHash(const TextOverlayStyle& style) {
    return ValueHash::of(style.fontFamily(), style.fontSizeFrac(), style.fontWeightIndex(), style.italic(),
                         style.letterSpacingEm(), style.lineHeight(), style.align(), style.fillColor(),
                         style.fillGradientColor(), style.strokeWidthEm(), style.strokeColor(), style.shadow(),
                         style.glow(), style.background(), style.accentColor(), style.highlightColor(),
                         style.gradientAngleDeg());
}

}  // namespace orvelle
