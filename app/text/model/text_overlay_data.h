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
// A plain value: a change is a modified copy (`aiSpecVersion` and `creationPresetId` are carried
// along by every edit). A default-constructed value is what an empty JSON object reads as (no
// `presetId`); `defaultOverlay()` is the starting point of a new text clip.
struct TextOverlayData {
    static constexpr const char* kDefaultContent = "Your text";

    std::string content = kDefaultContent;  // lines separated by "\n"
    TextOverlayStyle style;
    TextOverlayAnimations animations;
    std::optional<std::string> presetId;  // the text style preset the style came from
    // When set, the animated-text renderer draws the overlay. Shared and never modified; its
    // identity keys the compiled-animation cache, its value decides equality.
    std::shared_ptr<const TextAiAnim> aiAnim;
    int64_t aiSpecVersion = 1;                    // at least 1
    std::optional<std::string> sourceAiMediaId;   // the saved AI text design it was made from
    std::optional<std::string> creationPresetId;  // the text creation preset it was made from

    // Content "Your text", default style and animations, preset "clean".
    static TextOverlayData defaultOverlay();

    // Never fails: missing keys, nulls, values of the wrong type, unknown names and out-of-range
    // durations all end in defaults or clamps.
    static TextOverlayData fromJson(const Json& object);
    Json toJson() const;
};

// Equality by value over all eight members; definitions compare by value, not by pointer.
bool operator==(const TextOverlayData& a, const TextOverlayData& b);

std::size_t valueHash(const TextOverlayData& data);

}  // namespace orvelle
