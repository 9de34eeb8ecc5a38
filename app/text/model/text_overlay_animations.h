#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/json.h"

namespace orvelle {

// The classic in, out and loop animations of a text overlay. Enumeration values are stored by
// name; names are append-only because saved projects carry them.

enum class TextAnimKind {
    none,
    fade,
    slide,
    wipe,
    zoom,
    pop,
    blur,
    typewriter,
    riseByLine,
    expand,
    spin,
    shake,
    glitch
};
inline constexpr std::array<std::string_view, 13> kTextAnimKindNames = {
    "none",       "fade",       "slide",  "wipe", "zoom",  "pop",   "blur",
    "typewriter", "riseByLine", "expand", "spin", "shake", "glitch"};

enum class TextAnimDirection { left, right, up, down };
inline constexpr std::array<std::string_view, 4> kTextAnimDirectionNames = {"left", "right", "up", "down"};

enum class TextLoopKind { none, breathe, float_, pulse, wave, flicker, swing };
inline constexpr std::array<std::string_view, 7> kTextLoopKindNames = {"none", "breathe", "float", "pulse",
                                                                       "wave", "flicker", "swing"};

enum class TextLoopSpeed { slow, normal, fast };
inline constexpr std::array<std::string_view, 3> kTextLoopSpeedNames = {"slow", "normal", "fast"};

struct TextAnimSpec {
    static constexpr int kMinDurationMs = 100;
    static constexpr int kMaxDurationMs = 300000;

    TextAnimKind kind = TextAnimKind::fade;
    int durationMs = 500;  // kept within [kMinDurationMs, kMaxDurationMs] when read
    TextAnimDirection direction = TextAnimDirection::up;

    // A present object without a readable kind means no animation (kind none), unlike a missing
    // object, which is the default fade.
    static TextAnimSpec fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAnimSpec&) const = default;
};

struct TextLoopSpec {
    TextLoopKind kind = TextLoopKind::none;
    TextLoopSpeed speed = TextLoopSpeed::normal;

    static TextLoopSpec fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextLoopSpec&) const = default;
};

struct TextOverlayAnimations {
    TextAnimSpec inAnim;
    TextAnimSpec outAnim;
    TextLoopSpec loopAnim;

    static TextOverlayAnimations fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextOverlayAnimations&) const = default;
};

std::size_t valueHash(const TextAnimSpec& anim);
std::size_t valueHash(const TextLoopSpec& loop);
std::size_t valueHash(const TextOverlayAnimations& animations);

}  // namespace orvelle
