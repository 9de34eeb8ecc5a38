#include "text/model/text_overlay_data.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

TextOverlayData TextOverlayData::defaultOverlay() {
    TextOverlayData data;
    data.presetId = "clean";
    return data;
}

TextOverlayData TextOverlayData::fromJson(const Json& object) {
    TextOverlayData data;
    data.style = objectMemberOrNull(object, "style", TextOverlayStyle::fromJson).value_or(TextOverlayStyle{});
    data.animations =
        objectMemberOrNull(object, "animations", TextOverlayAnimations::fromJson).value_or(TextOverlayAnimations{});
    if (auto anim = objectMemberOrNull(object, "aiAnim", TextAiAnim::fromJson)) {
        data.aiAnim = std::make_shared<const TextAiAnim>(std::move(*anim));
    }
    data.aiSpecVersion = std::max<int64_t>(intMemberOr(object, "aiSpecVersion", 1), 1);
    // Read forgivingly: a content or preset id of the wrong type must not make the whole project
    // unreadable, so it takes its default like every other key.
    data.content = textMemberOr(object, "content", kDefaultContent);
    data.presetId = asTextOrNull(jsonMember(object, "presetId"));
    data.sourceAiMediaId = asTextOrNull(jsonMember(object, "sourceAiMediaId"));
    data.creationPresetId = asTextOrNull(jsonMember(object, "creationPresetId"));
    return data;
}

Json TextOverlayData::toJson() const {
    Json json = Json::object();
    json["content"] = content;
    json["style"] = style.toJson();
    json["animations"] = animations.toJson();
    if (presetId) {
        json["presetId"] = *presetId;
    }
    if (aiAnim) {
        json["aiAnim"] = aiAnim->toJson();
        json["aiSpecVersion"] = aiSpecVersion;
    }
    if (sourceAiMediaId) {
        json["sourceAiMediaId"] = *sourceAiMediaId;
    }
    if (creationPresetId) {
        json["creationPresetId"] = *creationPresetId;
    }
    return json;
}

bool operator==(const TextOverlayData& a, const TextOverlayData& b) {
    const bool sameAnim = a.aiAnim == b.aiAnim || (a.aiAnim && b.aiAnim && *a.aiAnim == *b.aiAnim);
    return a.content == b.content && a.style == b.style && a.animations == b.animations && a.presetId == b.presetId &&
           sameAnim && a.aiSpecVersion == b.aiSpecVersion && a.sourceAiMediaId == b.sourceAiMediaId &&
           a.creationPresetId == b.creationPresetId;
}

std::size_t valueHash(const TextOverlayData& data) {
    ValueHash hash;
    hash.add(data.content).add(data.style).add(data.animations).add(data.presetId).add(data.aiAnim != nullptr);
    if (data.aiAnim) {
        hash.add(*data.aiAnim);
    }
    hash.add(data.aiSpecVersion).add(data.sourceAiMediaId).add(data.creationPresetId);
    return hash.value();
}

}  // namespace orvelle
