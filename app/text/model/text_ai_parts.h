#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "text/model/text_ai_enums.h"

namespace orvelle {

// The small records an animated-text definition is built from. Plain values: a change is a
// modified copy; `==` is field-wise value equality (doubles by IEEE equality: 0.0 == -0.0, NaN
// equals nothing) and `valueHash` agrees with it. Readers never fail: every missing or unusable
// value takes its default and numbers are clamped into range.

// One animated property driven by an expression of the track expression language. Neither the
// property name nor the expression is checked here; a bad track is dropped when compiled.
struct TextAiTrack {
    std::string prop;
    std::string expr = "0";

    static TextAiTrack fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiTrack&) const = default;
};

// A light beam drawn with a phase; only meaningful with a style.
struct TextAiBeam {
    std::string style;
    std::optional<int64_t> color;  // ARGB

    // None unless `value` is an object with a non-empty string "style".
    static std::optional<TextAiBeam> fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const TextAiBeam&) const = default;
};

// Units start one after another every intervalMs and each takes transitionMs.
struct TextAiPhaseTiming {
    static constexpr std::string_view kMode = "fixedRate";  // the only mode there is

    int intervalMs = 400;    // 25..10000
    int transitionMs = 160;  // 25..3000

    // None unless `value` is an object whose "mode" is exactly "fixedRate".
    static std::optional<TextAiPhaseTiming> fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const TextAiPhaseTiming&) const = default;
};

// A continuous effect over the whole clip; `name` is one of the behavior table's names (unknown
// names are kept and ignored when drawing).
struct TextAiBehavior {
    std::string name;
    double intensity = 1.0;  // 0.3..2
    double speed = 1.0;      // 0.25..4
    std::optional<TextAiDirection> direction;

    static TextAiBehavior fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiBehavior&) const = default;
};

// One particle emitter.
struct TextAiParticle {
    std::string preset;
    TextAiParticleAt at = TextAiParticleAt::loop;
    std::optional<int64_t> color;  // ARGB
    int count = 12;                // 1..40
    std::optional<std::string> charset;
    std::optional<int64_t> secondaryColor;  // ARGB
    double size = 1.0;                      // 0.25..3
    double spread = 0.5;                    // 0..1
    double speed = 1.0;                     // 0.25..4
    std::optional<TextAiDirection> direction;
    std::optional<int64_t> seed;  // 0..2147483647

    static TextAiParticle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiParticle&) const = default;
};

// A point in fractions of the canvas width and height, each within 0..1.
struct TextAiPoint {
    double x = 0.5;
    double y = 0.5;

    static TextAiPoint fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiPoint&) const = default;
};

// A path the text is laid along.
struct TextAiLayout {
    static constexpr std::size_t kMinPoints = 3;
    static constexpr std::size_t kMaxPoints = 10;

    std::vector<TextAiPoint> path;  // kMinPoints..kMaxPoints points
    bool closed = false;
    bool orientToPath = false;
    TextAiPoint anchor;  // fractions of a unit's box; (0.5, 0.5) is its centre

    // None unless `value` is an object whose "path" yields 3 to 10 points.
    static std::optional<TextAiLayout> fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const TextAiLayout&) const = default;
};

std::size_t valueHash(const TextAiTrack& track);
std::size_t valueHash(const TextAiBeam& beam);
std::size_t valueHash(const TextAiPhaseTiming& timing);
std::size_t valueHash(const TextAiBehavior& behavior);
std::size_t valueHash(const TextAiParticle& particle);
std::size_t valueHash(const TextAiPoint& point);
std::size_t valueHash(const TextAiLayout& layout);

}  // namespace orvelle
