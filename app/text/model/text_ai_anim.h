#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// Immutable values: a change is a new value made by copyWith, where an empty member of `Changes`
// keeps the current value and, for an optional member, a change holding none clears it. The
// ranges noted beside members hold for values read from JSON; copyWith takes values as given. Overlays
// share a definition through `TextAiAnim::Ptr`, whose identity keys the compiled-animation cache.

// One entry or exit.
class TextAiPhase {
public:
    static constexpr int kMinDurationMs = 100;
    static constexpr int kMaxDurationMs = 300000;
    static constexpr double kMaxStagger = 0.7;

    struct Changes {
        std::optional<int> durationMs;
        std::optional<TextAiUnit> unit;
        std::optional<std::vector<TextAiTrack>> props;
        std::optional<std::optional<std::string>> preset;
        std::optional<std::optional<double>> stagger;
        std::optional<std::optional<TextAiDirection>> direction;
        std::optional<std::optional<TextAiBeam>> beam;
        std::optional<TextAiOrder> order;
        std::optional<std::optional<int64_t>> seed;
        std::optional<std::optional<TextAiFalloff>> falloff;
        std::optional<std::optional<TextAiPhaseTiming>> timing;
    };

    TextAiPhase() = default;

    // kMinDurationMs..kMaxDurationMs
    int durationMs() const { return durationMs_; }
    TextAiUnit unit() const { return unit_; }
    const std::vector<TextAiTrack>& props() const { return props_; }
    // a name of the in or out preset set; kept even when unknown
    const std::optional<std::string>& preset() const { return preset_; }
    // 0..kMaxStagger
    const std::optional<double>& stagger() const { return stagger_; }
    const std::optional<TextAiDirection>& direction() const { return direction_; }
    const std::optional<TextAiBeam>& beam() const { return beam_; }
    TextAiOrder order() const { return order_; }
    // 0..2147483647; absent: the definition's seed
    const std::optional<int64_t>& seed() const { return seed_; }
    const std::optional<TextAiFalloff>& falloff() const { return falloff_; }
    const std::optional<TextAiPhaseTiming>& timing() const { return timing_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiPhase copyWith(const Changes& changes) const;

    // The phase a definition has when its JSON has none: everything default, with `preset`.
    static TextAiPhase withPreset(std::string preset);
    // A missing "preset" key gives `defaultPreset`; a present one that is not a string (null
    // included) gives no preset.
    static TextAiPhase fromJson(const Json& object, const std::string& defaultPreset);
    Json toJson() const;
    bool operator==(const TextAiPhase&) const = default;

private:
    int durationMs_ = 500;
    TextAiUnit unit_ = TextAiUnit::block;
    std::vector<TextAiTrack> props_;
    std::optional<std::string> preset_;
    std::optional<double> stagger_;
    std::optional<TextAiDirection> direction_;
    std::optional<TextAiBeam> beam_;
    TextAiOrder order_ = TextAiOrder::forward;
    std::optional<int64_t> seed_;
    std::optional<TextAiFalloff> falloff_;
    std::optional<TextAiPhaseTiming> timing_;
};

// The looping state between in and out.
class TextAiLoop {
public:
    struct Changes {
        std::optional<int> periodMs;
        std::optional<TextAiUnit> unit;
        std::optional<std::vector<TextAiTrack>> props;
        std::optional<TextAiOrder> order;
        std::optional<std::optional<int64_t>> seed;
        std::optional<std::optional<TextAiFalloff>> falloff;
        std::optional<TextAiLoopMode> loopMode;
    };

    TextAiLoop() = default;

    // 600..5000
    int periodMs() const { return periodMs_; }
    TextAiUnit unit() const { return unit_; }
    const std::vector<TextAiTrack>& props() const { return props_; }
    TextAiOrder order() const { return order_; }
    // 0..2147483647
    const std::optional<int64_t>& seed() const { return seed_; }
    const std::optional<TextAiFalloff>& falloff() const { return falloff_; }
    TextAiLoopMode loopMode() const { return loopMode_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiLoop copyWith(const Changes& changes) const;

    static TextAiLoop fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiLoop&) const = default;

private:
    int periodMs_ = 2000;
    TextAiUnit unit_ = TextAiUnit::block;
    std::vector<TextAiTrack> props_;
    TextAiOrder order_ = TextAiOrder::forward;
    std::optional<int64_t> seed_;
    std::optional<TextAiFalloff> falloff_;
    TextAiLoopMode loopMode_ = TextAiLoopMode::wrap;
};

class TextAiAnim {
public:
    using Ptr = std::shared_ptr<const TextAiAnim>;

    // Upper bounds on the lists a definition may carry. Every list is evaluated on every frame, so
    // one malformed answer from the service must not be able to stall drawing; real designs stay
    // far below these. Readers keep the first entries.
    static constexpr std::size_t kMaxTracks = 64;  // per phase or loop
    static constexpr std::size_t kMaxParticles = 32;
    static constexpr std::size_t kMaxBehaviors = 32;
    static constexpr const char* kDefaultInPreset = "fadeIn";
    static constexpr const char* kDefaultOutPreset = "fadeOut";

    struct Changes {
        std::optional<TextAiPhase> in;
        std::optional<TextAiPhase> out;
        std::optional<std::optional<TextAiLoop>> loop;
        std::optional<std::optional<std::string>> scrambleSet;
        std::optional<std::vector<TextAiParticle>> particles;
        std::optional<std::vector<TextAiBehavior>> behaviors;
        std::optional<std::optional<TextAiLayout>> layout;
    };

    TextAiAnim() = default;

    const TextAiPhase& in() const { return in_; }
    const TextAiPhase& out() const { return out_; }
    const std::optional<TextAiLoop>& loop() const { return loop_; }
    const std::optional<std::string>& scrambleSet() const { return scrambleSet_; }
    const std::vector<TextAiParticle>& particles() const { return particles_; }
    const std::vector<TextAiBehavior>& behaviors() const { return behaviors_; }
    const std::optional<TextAiLayout>& layout() const { return layout_; }

    // A new object with the given members replaced as given; nothing is limited.
    Ptr copyWith(const Changes& changes) const;

    // Never null.
    static Ptr fromJson(const Json& object);
    // Key order and the keys written even when absent (as null) are fixed: the seed is computed
    // over this object.
    Json toJson() const;
    // Value equality over every member, lists element by element in order.
    bool operator==(const TextAiAnim&) const = default;

private:
    TextAiPhase in_ = TextAiPhase::withPreset(kDefaultInPreset);
    TextAiPhase out_ = TextAiPhase::withPreset(kDefaultOutPreset);
    std::optional<TextAiLoop> loop_;
    std::optional<std::string> scrambleSet_;
    std::vector<TextAiParticle> particles_;
    std::vector<TextAiBehavior> behaviors_;
    std::optional<TextAiLayout> layout_;
};

std::size_t valueHash(const TextAiPhase& phase);
std::size_t valueHash(const TextAiLoop& loop);
std::size_t valueHash(const TextAiAnim& anim);

}  // namespace orvelle
