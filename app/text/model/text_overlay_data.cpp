/*
 * Builds, copies, reads, writes, compares and hashes the record of one text overlay. The style and
 * animations pointers start at default objects and are replaced only by non-null ones, so writing
 * and hashing dereference them without a test. The animated-text definition may be null and is
 * tested first. Comparison and hashing both look through the pointers at the values.
 */
#include "text/model/text_overlay_data.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/pointee_equal.h"
#include "core/value_hash.h"

namespace orvelle {

TextOverlayData::Ptr TextOverlayData::defaultOverlay() {
    auto data = std::make_shared<TextOverlayData>();
    // The preset id is the one difference from a default-constructed value, so the two do not
    // compare equal.
    data->presetId_ = "clean";
    return data;
}

TextOverlayData::Ptr TextOverlayData::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<TextOverlayData>(*this);
    copy->content_ = changes.content.value_or(content_);
    // A null pointer can only mean "keep", which is what stops an edit from leaving the overlay
    // without a style.
    if (changes.style) {
        copy->style_ = changes.style;
    }
    if (changes.animations) {
        copy->animations_ = changes.animations;
    }
    // The outer optional decides: empty keeps "clean", while one holding an empty optional clears
    // it. Assigning std::nullopt to the outer one therefore keeps the value.
    copy->presetId_ = changes.presetId.value_or(presetId_);
    copy->aiAnim_ = changes.aiAnim.value_or(aiAnim_);
    copy->sourceAiMediaId_ = changes.sourceAiMediaId.value_or(sourceAiMediaId_);
    return copy;
}

TextOverlayData::Ptr TextOverlayData::fromJson(const Json& object) {
    auto data = std::make_shared<TextOverlayData>();
    // Without a style object the default made by the member initialiser stays, so the pointer is
    // non-null on both paths.
    if (auto style = objectMemberOrNull(object, "style", TextOverlayStyle::fromJson)) {
        data->style_ = std::move(*style);
    }
    if (auto animations = objectMemberOrNull(object, "animations", TextOverlayAnimations::fromJson)) {
        data->animations_ = std::move(*animations);
    }
    data->aiAnim_ = objectMemberOrNull(object, "aiAnim", TextAiAnim::fromJson).value_or(nullptr);
    // A missing version reads as 1, and a stored 0 or -3 is raised to 1.
    data->aiSpecVersion_ = std::max<int64_t>(intMemberOr(object, "aiSpecVersion", 1), 1);
    // Read forgivingly: a content or preset id of the wrong type must not make the whole project
    // unreadable, so it takes its default like every other key.
    data->content_ = textMemberOr(object, "content", kDefaultContent);
    data->presetId_ = asTextOrNull(jsonMember(object, "presetId"));
    data->sourceAiMediaId_ = asTextOrNull(jsonMember(object, "sourceAiMediaId"));
    data->creationPresetId_ = asTextOrNull(jsonMember(object, "creationPresetId"));
    return data;
}

Json TextOverlayData::toJson() const {
    Json json = Json::object();
    json["content"] = content_;
    json["style"] = style_->toJson();
    json["animations"] = animations_->toJson();
    if (presetId_) {
        json["presetId"] = *presetId_;
    }
    // The version goes out only beside a definition; without one the key is absent and reads back
    // as 1.
    if (aiAnim_) {
        json["aiAnim"] = aiAnim_->toJson();
        json["aiSpecVersion"] = aiSpecVersion_;
    }
    if (sourceAiMediaId_) {
        json["sourceAiMediaId"] = *sourceAiMediaId_;
    }
    if (creationPresetId_) {
        json["creationPresetId"] = *creationPresetId_;
    }
    return json;
}

bool TextOverlayData::operator==(const TextOverlayData& other) const {
    return content_ == other.content_ && pointeeEqual(style_, other.style_) &&
           pointeeEqual(animations_, other.animations_) && presetId_ == other.presetId_ &&
           pointeeEqual(aiAnim_, other.aiAnim_) && aiSpecVersion_ == other.aiSpecVersion_ &&
           sourceAiMediaId_ == other.sourceAiMediaId_ && creationPresetId_ == other.creationPresetId_;
}

std::size_t valueHash(const TextOverlayData& data) {
    ValueHash hash;
    // The style and animations are dereferenced because equality compares their values: hashing
    // the pointers would give equal overlays with separate style objects different hashes.
    hash.add(data.content()).add(*data.style()).add(*data.animations()).add(data.presetId());
    // Presence is hashed for itself, so a null definition still contributes to the hash.
    hash.add(data.aiAnim() != nullptr);
    if (data.aiAnim()) {
        hash.add(*data.aiAnim());
    }
    hash.add(data.aiSpecVersion()).add(data.sourceAiMediaId()).add(data.creationPresetId());
    return hash.value();
}

}  // namespace orvelle
