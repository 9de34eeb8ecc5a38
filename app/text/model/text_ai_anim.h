#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "text/model/text_ai_enums.h"
#include "text/model/text_ai_parts.h"

namespace orvelle {

// An animated-text definition: how a text overlay enters, loops and leaves unit by unit. It is
// stored as the "aiAnim" object of a text overlay and arrives in the same form from the
// animated-design service, so its readers never fail and keep every number in range. Unknown
// preset and behavior names are kept as read (saving writes them back); they are resolved only
// when the definition is compiled.
//
// Plain values: a change is a modified copy. Overlays share a definition through
// `std::shared_ptr<const TextAiAnim>`, whose identity keys the compiled-animation cache.

// One entry or exit.
struct TextAiPhase {
    static constexpr int kMinDurationMs = 100;
    static constexpr int kMaxDurationMs = 300000;
    static constexpr double kMaxStagger = 0.7;

    int durationMs = 500;  // kMinDurationMs..kMaxDurationMs
    TextAiUnit unit = TextAiUnit::block;
    std::vector<TextAiTrack> props;
    std::optional<std::string> preset;  // a name of the in or out preset set; kept even when unknown
    std::optional<double> stagger;      // 0..kMaxStagger
    std::optional<TextAiDirection> direction;
    std::optional<TextAiBeam> beam;
    TextAiOrder order = TextAiOrder::forward;
    std::optional<int64_t> seed;  // 0..2147483647; absent: the definition's seed
    std::optional<TextAiFalloff> falloff;
    std::optional<TextAiPhaseTiming> timing;

    // The phase a definition has when its JSON has none: everything default, with `preset`.
    static TextAiPhase withPreset(std::string preset);

    // A missing "preset" key gives `defaultPreset`; a present one that is not a string (null
    // included) gives no preset.
    static TextAiPhase fromJson(const Json& object, const std::string& defaultPreset);
    Json toJson() const;
    bool operator==(const TextAiPhase&) const = default;
};

// The looping state between in and out.
struct TextAiLoop {
    int periodMs = 2000;  // 600..5000
    TextAiUnit unit = TextAiUnit::block;
    std::vector<TextAiTrack> props;
    TextAiOrder order = TextAiOrder::forward;
    std::optional<int64_t> seed;  // 0..2147483647
    std::optional<TextAiFalloff> falloff;
    TextAiLoopMode loopMode = TextAiLoopMode::wrap;

    static TextAiLoop fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiLoop&) const = default;
};

struct TextAiAnim {
    // Upper bounds on the lists a definition may carry. Every list is evaluated on every frame, so
    // one malformed answer from the service must not be able to stall drawing; real designs stay
    // far below these. Readers keep the first entries.
    static constexpr std::size_t kMaxTracks = 64;  // per phase or loop
    static constexpr std::size_t kMaxParticles = 32;
    static constexpr std::size_t kMaxBehaviors = 32;

    static constexpr const char* kDefaultInPreset = "fadeIn";
    static constexpr const char* kDefaultOutPreset = "fadeOut";

    TextAiPhase in = TextAiPhase::withPreset(kDefaultInPreset);
    TextAiPhase out = TextAiPhase::withPreset(kDefaultOutPreset);
    std::optional<TextAiLoop> loop;
    std::optional<std::string> scrambleSet;
    std::vector<TextAiParticle> particles;
    std::vector<TextAiBehavior> behaviors;
    std::optional<TextAiLayout> layout;

    static TextAiAnim fromJson(const Json& object);
    // Key order and the keys written even when absent (as null) are fixed: the seed is computed
    // over this object.
    Json toJson() const;
    bool operator==(const TextAiAnim&) const = default;
};

std::size_t valueHash(const TextAiPhase& phase);
std::size_t valueHash(const TextAiLoop& loop);
std::size_t valueHash(const TextAiAnim& anim);

}  // namespace orvelle
