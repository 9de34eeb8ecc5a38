#include "ai/model/ai_text_design.h"

namespace orvelle {

namespace {

// The animation format's version is fixed once a text overlay exists, so it is given through the
// reader.
TextOverlayData::Ptr aiTextOverlayData(const std::string& content, const TextOverlayStyle::Ptr& style,
                                       const TextOverlayAnimations::Ptr& animations, const TextAiAnim::Ptr& animation,
                                       int64_t formatVersion, const std::optional<std::string>& sourceId) {
    Json json{{"aiSpecVersion", std::max<int64_t>(formatVersion, 1)}};
    if (sourceId) {
        json["sourceAiMediaId"] = *sourceId;
    }
    const TextOverlayData::Ptr versioned = TextOverlayData::fromJson(json);
    return versioned->copyWith({.content = content,
                                .style = style,
                                .animations = animations,
                                .presetId = std::optional<std::string>(),
                                .aiAnim = animation});
}

}  // namespace

TextOverlayData::Ptr AiTextSavedMedia::toOverlayData() const {
    return aiTextOverlayData(sampleText, style, builtInFallback, animation, aiSpecVersion, id);
}

TextOverlayData::Ptr aiTextDraftOverlayData(const AiTextDraft& draft, const std::string& sampleText) {
    return aiTextOverlayData(sampleText, draft.style, draft.builtInFallback, draft.animation, 1, std::nullopt);
}

}  // namespace orvelle
