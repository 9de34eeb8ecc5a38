/*
 * Turns drafts and saved designs into text overlays and derives the labels and buckets for usage
 * events. Both overlay functions go through one helper and differ in what they pass: a saved
 * design gives its own format version and id, a draft gives version 1 and no id.
 */
#include "ai/model/ai_text_design.h"

#include <algorithm>

#include "text/model/text_ai_parts.h"

namespace orvelle {

namespace {

// The animation format's version is fixed once a text overlay exists, so it is given through the
// reader.
TextOverlayData::Ptr aiTextOverlayData(const std::string& content, const TextOverlayStyle::Ptr& style,
                                       const TextOverlayAnimations::Ptr& animations, const TextAiAnim::Ptr& animation,
                                       int64_t formatVersion, const std::optional<std::string>& sourceId) {
    // Versions below 1 are raised to 1: 0 becomes 1, while 3 stays 3.
    Json json{{"aiSpecVersion", std::max<int64_t>(formatVersion, 1)}};
    if (sourceId) {
        json["sourceAiMediaId"] = *sourceId;
    }
    const TextOverlayData::Ptr versioned = TextOverlayData::fromJson(json);
    // The design's parts are laid over the overlay just read, which already carries the version
    // and the source id.
    return versioned->copyWith({.content = content,
                                .style = style,
                                .animations = animations,
                                .presetId = std::optional<std::string>(),
                                .aiAnim = animation});
}

}  // namespace

AiTextDraft AiTextDraft::withDesign(TextOverlayStyle::Ptr newStyle, TextAiAnim::Ptr newAnimation,
                                    TextOverlayAnimations::Ptr newFallback) const {
    // Works on a copy, so the draft it is called on keeps its own look and animations.
    AiTextDraft copy = *this;
    copy.style = std::move(newStyle);
    copy.animation = std::move(newAnimation);
    copy.builtInFallback = std::move(newFallback);
    return copy;
}

std::vector<std::string> aiDraftEffectLabels(const AiTextDraft& draft) {
    constexpr std::size_t kMaxLabels = 8;
    std::vector<std::string> labels;
    const auto add = [&labels](const std::string& name) {
        // Order decides which names survive the limit. With "fade" as both in and out preset and a
        // behaviour named "wave", the labels are "fade", "wave".
        if (!name.empty() && labels.size() < kMaxLabels && std::find(labels.begin(), labels.end(), name) == labels.end()) {
            labels.push_back(name);
        }
    };
    // The draft's animation must not be null here.
    const TextAiAnim& animation = *draft.animation;
    add(animation.in().preset().value_or(std::string()));
    add(animation.out().preset().value_or(std::string()));
    for (const TextAiBehavior& behavior : animation.behaviors()) {
        add(behavior.name());
    }
    for (const TextAiParticle& particle : animation.particles()) {
        add(particle.preset());
    }
    return labels;
}

// Each upper bound is exclusive: 4999 gives "under_5s" and 5000 gives "5_10s". Negative values
// land in the first bucket.
std::string aiTextLatencyBucket(int64_t milliseconds) {
    if (milliseconds < 5000) {
        return "under_5s";
    }
    if (milliseconds < 10000) {
        return "5_10s";
    }
    if (milliseconds < 20000) {
        return "10_20s";
    }
    if (milliseconds < 60000) {
        return "20_60s";
    }
    return "60s_plus";
}

std::string aiTextTurnBucket(int turns) {
    if (turns <= 0) {
        return "none";
    }
    if (turns == 1) {
        return "1";
    }
    if (turns <= 3) {
        return "2_3";
    }
    if (turns <= 7) {
        return "4_7";
    }
    // Reached by every count from 8 up; the upper end is not checked here.
    return "8_15";
}

TextOverlayData::Ptr AiTextSavedMedia::toOverlayData() const {
    return aiTextOverlayData(sampleText, style, builtInFallback, animation, aiSpecVersion, id);
}

TextOverlayData::Ptr aiTextDraftOverlayData(const AiTextDraft& draft, const std::string& sampleText) {
    return aiTextOverlayData(sampleText, draft.style, draft.builtInFallback, draft.animation, 1, std::nullopt);
}

}  // namespace orvelle
