#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/model/text_ai_anim.h"
#include "text/model/text_overlay_animations.h"
#include "text/model/text_overlay_data.h"
#include "text/model/text_overlay_style.h"

// The records of an AI text conversation and of the designs saved from it, as the AI text service
// hands them over.

namespace orvelle {

// Which collection the text panel shows; in tab order.
enum class AiTextCollection { presets, reZazeze };

// One of the (up to three) designs of a conversation.
struct AiTextDraft {
    // "a", "b" or "c".
    std::string key = "a";
    std::string artDirection;
    TextOverlayStyle::Ptr style = std::make_shared<const TextOverlayStyle>();
    TextAiAnim::Ptr animation = std::make_shared<const TextAiAnim>();
    TextOverlayAnimations::Ptr builtInFallback = std::make_shared<const TextOverlayAnimations>();
    // May be empty.
    std::string model;

    // A copy with the look and animations replaced; key, art direction and model kept.
    AiTextDraft withDesign(TextOverlayStyle::Ptr newStyle, TextAiAnim::Ptr newAnimation,
                           TextOverlayAnimations::Ptr newFallback) const;
};

// A design the service could not produce.
struct AiTextFailure {
    std::string code = "generation_failed";
    std::optional<std::string> model;
};

struct AiTextHistoryItem {
    std::string role;  // "user" or "assistant"
    std::string content;
    bool operator==(const AiTextHistoryItem&) const = default;
};

// A design saved to the user's library.
struct AiTextSavedMedia {
    std::string id;
    std::string title = "AI Text";
    std::optional<std::string> prompt;
    std::string sampleText = "Your text";
    TextOverlayStyle::Ptr style = std::make_shared<const TextOverlayStyle>();
    TextAiAnim::Ptr animation = std::make_shared<const TextAiAnim>();
    int64_t aiSpecVersion = 1;
    TextOverlayAnimations::Ptr builtInFallback = std::make_shared<const TextOverlayAnimations>();
    std::optional<std::string> model;
    std::optional<std::string> sessionId;
    std::optional<std::string> draftKey;
    std::optional<std::string> artDirection;
    int64_t refinementTurnsUsed = 0;

    // The text overlay it becomes: its sample text, look and animations, marked as made from it.
    TextOverlayData::Ptr toOverlayData() const;
};

// The text overlay a draft becomes with `sampleText`: nothing but its look and animations.
TextOverlayData::Ptr aiTextDraftOverlayData(const AiTextDraft& draft, const std::string& sampleText);

// The effects a design uses, for usage events: the in and out presets, then each behaviour's name
// and each particle's preset, without empty or repeated names, at most the first 8.
std::vector<std::string> aiDraftEffectLabels(const AiTextDraft& draft);

// Usage-event buckets: a latency in ms ("under_5s" ... "60s_plus") and a turn count ("none" ...
// "8_15").
std::string aiTextLatencyBucket(int64_t milliseconds);
std::string aiTextTurnBucket(int turns);

}  // namespace orvelle
