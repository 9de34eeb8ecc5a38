#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace orvelle {

// The classic in, out and loop animations of a text overlay. Enumeration values are stored by
// name; names are append-only because saved projects carry them. Immutable values: a change is a
// new value made by copyWith, where an empty member of `Changes` keeps the current value.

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

class TextAnimSpec {
public:
    static constexpr int kMinDurationMs = 100;
    static constexpr int kMaxDurationMs = 300000;

    struct Changes {
        std::optional<TextAnimKind> kind;
        std::optional<int> durationMs;
        std::optional<TextAnimDirection> direction;
    };

    TextAnimSpec() = default;

    TextAnimKind kind() const { return kind_; }
    // Kept within [kMinDurationMs, kMaxDurationMs] when read; copyWith does not limit it.
    int durationMs() const { return durationMs_; }
    TextAnimDirection direction() const { return direction_; }

    TextAnimSpec copyWith(const Changes& changes) const;

    // A present object without a readable kind means no animation (kind none), unlike a missing
    // object, which is the default fade.
    static TextAnimSpec fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAnimSpec&) const = default;

private:
    TextAnimKind kind_ = TextAnimKind::fade;
    int durationMs_ = 500;
    TextAnimDirection direction_ = TextAnimDirection::up;
};

class TextLoopSpec {
public:
    struct Changes {
        std::optional<TextLoopKind> kind;
        std::optional<TextLoopSpeed> speed;
    };

    TextLoopSpec() = default;

    TextLoopKind kind() const { return kind_; }
    TextLoopSpeed speed() const { return speed_; }

    TextLoopSpec copyWith(const Changes& changes) const;

    static TextLoopSpec fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextLoopSpec&) const = default;

private:
    TextLoopKind kind_ = TextLoopKind::none;
    TextLoopSpeed speed_ = TextLoopSpeed::normal;
};

// Held as a shared immutable object, like the style of a text overlay.
class TextOverlayAnimations {
public:
    using Ptr = std::shared_ptr<const TextOverlayAnimations>;

    struct Changes {
        std::optional<TextAnimSpec> inAnim;
        std::optional<TextAnimSpec> outAnim;
        std::optional<TextLoopSpec> loopAnim;
    };

    TextOverlayAnimations() = default;

    // Default: fade up over 500 ms.
    const TextAnimSpec& inAnim() const { return inAnim_; }
    const TextAnimSpec& outAnim() const { return outAnim_; }
    // Default: no loop at normal speed.
    const TextLoopSpec& loopAnim() const { return loopAnim_; }

    // A new object with the given members replaced as given; nothing is limited.
    Ptr copyWith(const Changes& changes) const;

    static Ptr fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextOverlayAnimations&) const = default;

private:
    TextAnimSpec inAnim_;
    TextAnimSpec outAnim_;
    TextLoopSpec loopAnim_;
};

std::size_t valueHash(const TextAnimSpec& anim);
std::size_t valueHash(const TextLoopSpec& loop);
std::size_t valueHash(const TextOverlayAnimations& animations);

}  // namespace orvelle
