#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "text/model/text_ai_anim.h"
#include "text/model/text_overlay_animations.h"
#include "text/model/text_overlay_style.h"

namespace orvelle {

// What a text overlay clip shows: the words, their look, the classic animations and optionally an
// animated-text definition that replaces them. Stored under an overlay clip's "text" key; the AI
// text features read style and animations objects from server answers with the same readers.
//
// Held as a shared immutable object: every edit makes a new one through copyWith, which keeps the
// style, animations and definition objects it was not given, so painters and caches can tell by
// identity which parts an edit touched. A default-constructed value is what an empty JSON object
// reads as (no `presetId`); `defaultOverlay()` is the starting point of a new text clip.
class TextOverlayData {
public:
    using Ptr = std::shared_ptr<const TextOverlayData>;

    static constexpr const char* kDefaultContent = "Your text";

    // Members to replace; an empty member (or a null style or animations pointer) keeps the
    // current value. `presetId`, `aiAnim` and `sourceAiMediaId` can also be cleared: a change
    // holding none (an empty optional, a null definition) clears the member. `aiSpecVersion` and
    // `creationPresetId` cannot be changed: they stay what the overlay was made or read with.
    struct Changes {
        std::optional<std::string> content;
        TextOverlayStyle::Ptr style;
        TextOverlayAnimations::Ptr animations;
        std::optional<std::optional<std::string>> presetId;
        std::optional<TextAiAnim::Ptr> aiAnim;
        std::optional<std::optional<std::string>> sourceAiMediaId;
    };

    TextOverlayData() = default;

    // Lines separated by "\n".
    const std::string& content() const { return content_; }
    // Never null.
    const TextOverlayStyle::Ptr& style() const { return style_; }
    // Never null.
    const TextOverlayAnimations::Ptr& animations() const { return animations_; }
    // The text style preset the style came from.
    const std::optional<std::string>& presetId() const { return presetId_; }
    // When set, the animated-text renderer draws the overlay. Its identity keys the
    // compiled-animation cache; its value decides equality.
    const TextAiAnim::Ptr& aiAnim() const { return aiAnim_; }
    // At least 1; written only together with a definition.
    int64_t aiSpecVersion() const { return aiSpecVersion_; }
    // The saved AI text design it was made from.
    const std::optional<std::string>& sourceAiMediaId() const { return sourceAiMediaId_; }
    // The text creation preset it was made from.
    const std::optional<std::string>& creationPresetId() const { return creationPresetId_; }

    // Content "Your text", default style and animations, preset "clean".
    static Ptr defaultOverlay();

    // A new object with the given members replaced; nothing is checked or limited.
    Ptr copyWith(const Changes& changes) const;

    // Never fails: missing keys, nulls, values of the wrong type, unknown names and out-of-range
    // durations all end in defaults or clamps.
    static Ptr fromJson(const Json& object);
    Json toJson() const;

    // Equality by value over all eight members; nested records and definitions compare by value,
    // not by pointer.
    bool operator==(const TextOverlayData& other) const;

private:
    std::string content_ = kDefaultContent;
    TextOverlayStyle::Ptr style_ = std::make_shared<const TextOverlayStyle>();
    TextOverlayAnimations::Ptr animations_ = std::make_shared<const TextOverlayAnimations>();
    std::optional<std::string> presetId_;
    TextAiAnim::Ptr aiAnim_;
    int64_t aiSpecVersion_ = 1;
    std::optional<std::string> sourceAiMediaId_;
    std::optional<std::string> creationPresetId_;
};

std::size_t valueHash(const TextOverlayData& data);

}  // namespace orvelle
