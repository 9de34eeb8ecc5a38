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

// The small records an animated-text definition is built from. Immutable values: a change is a
// new value made by copyWith (an empty member of `Changes` keeps the current value; for an
// optional member a change holding none clears it; the ranges noted beside members hold for
// values read from JSON); `==` is field-wise value equality (doubles by IEEE equality: 0.0 == -0.0, NaN
// equals nothing) and `valueHash` agrees with it. Readers never fail: every missing or unusable
// value takes its default and numbers are clamped into range.

// One animated property driven by an expression of the track expression language. Neither the
// property name nor the expression is checked here; a bad track is dropped when compiled.
class TextAiTrack {
public:
    struct Changes {
        std::optional<std::string> prop;
        std::optional<std::string> expr;
    };

    TextAiTrack() = default;

    const std::string& prop() const { return prop_; }
    const std::string& expr() const { return expr_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiTrack copyWith(const Changes& changes) const;

    static TextAiTrack fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiTrack&) const = default;

private:
    std::string prop_;
    std::string expr_ = "0";
};

// A light beam drawn with a phase; only meaningful with a style.
class TextAiBeam {
public:
    struct Changes {
        std::optional<std::string> style;
        std::optional<std::optional<int64_t>> color;
    };

    TextAiBeam() = default;

    const std::string& style() const { return style_; }
    // ARGB
    const std::optional<int64_t>& color() const { return color_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiBeam copyWith(const Changes& changes) const;

    // None unless `value` is an object with a non-empty string "style".
    static std::optional<TextAiBeam> fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const TextAiBeam&) const = default;

private:
    std::string style_;
    std::optional<int64_t> color_;
};

// Units start one after another every intervalMs and each takes transitionMs.
class TextAiPhaseTiming {
public:
    static constexpr std::string_view kMode = "fixedRate";  // the only mode there is

    struct Changes {
        std::optional<int> intervalMs;
        std::optional<int> transitionMs;
    };

    TextAiPhaseTiming() = default;

    // 25..10000
    int intervalMs() const { return intervalMs_; }
    // 25..3000
    int transitionMs() const { return transitionMs_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiPhaseTiming copyWith(const Changes& changes) const;

    // None unless `value` is an object whose "mode" is exactly "fixedRate".
    static std::optional<TextAiPhaseTiming> fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const TextAiPhaseTiming&) const = default;

private:
    int intervalMs_ = 400;
    int transitionMs_ = 160;
};

// A continuous effect over the whole clip; `name` is one of the behavior table's names (unknown
// names are kept and ignored when drawing).
class TextAiBehavior {
public:
    struct Changes {
        std::optional<std::string> name;
        std::optional<double> intensity;
        std::optional<double> speed;
        std::optional<std::optional<TextAiDirection>> direction;
    };

    TextAiBehavior() = default;

    const std::string& name() const { return name_; }
    // 0.3..2
    double intensity() const { return intensity_; }
    // 0.25..4
    double speed() const { return speed_; }
    const std::optional<TextAiDirection>& direction() const { return direction_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiBehavior copyWith(const Changes& changes) const;

    static TextAiBehavior fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiBehavior&) const = default;

private:
    std::string name_;
    double intensity_ = 1.0;
    double speed_ = 1.0;
    std::optional<TextAiDirection> direction_;
};

// One particle emitter.
class TextAiParticle {
public:
    struct Changes {
        std::optional<std::string> preset;
        std::optional<TextAiParticleAt> at;
        std::optional<std::optional<int64_t>> color;
        std::optional<int> count;
        std::optional<std::optional<std::string>> charset;
        std::optional<std::optional<int64_t>> secondaryColor;
        std::optional<double> size;
        std::optional<double> spread;
        std::optional<double> speed;
        std::optional<std::optional<TextAiDirection>> direction;
        std::optional<std::optional<int64_t>> seed;
    };

    TextAiParticle() = default;

    const std::string& preset() const { return preset_; }
    TextAiParticleAt at() const { return at_; }
    // ARGB
    const std::optional<int64_t>& color() const { return color_; }
    // 1..40
    int count() const { return count_; }
    const std::optional<std::string>& charset() const { return charset_; }
    // ARGB
    const std::optional<int64_t>& secondaryColor() const { return secondaryColor_; }
    // 0.25..3
    double size() const { return size_; }
    // 0..1
    double spread() const { return spread_; }
    // 0.25..4
    double speed() const { return speed_; }
    const std::optional<TextAiDirection>& direction() const { return direction_; }
    // 0..2147483647
    const std::optional<int64_t>& seed() const { return seed_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiParticle copyWith(const Changes& changes) const;

    static TextAiParticle fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiParticle&) const = default;

private:
    std::string preset_;
    TextAiParticleAt at_ = TextAiParticleAt::loop;
    std::optional<int64_t> color_;
    int count_ = 12;
    std::optional<std::string> charset_;
    std::optional<int64_t> secondaryColor_;
    double size_ = 1.0;
    double spread_ = 0.5;
    double speed_ = 1.0;
    std::optional<TextAiDirection> direction_;
    std::optional<int64_t> seed_;
};

// A point in fractions of the canvas width and height, each within 0..1.
class TextAiPoint {
public:
    struct Changes {
        std::optional<double> x;
        std::optional<double> y;
    };

    TextAiPoint() = default;

    double x() const { return x_; }
    double y() const { return y_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiPoint copyWith(const Changes& changes) const;

    static TextAiPoint fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const TextAiPoint&) const = default;

private:
    double x_ = 0.5;
    double y_ = 0.5;
};

// A path the text is laid along.
class TextAiLayout {
public:
    static constexpr std::size_t kMinPoints = 3;
    static constexpr std::size_t kMaxPoints = 10;

    struct Changes {
        std::optional<std::vector<TextAiPoint>> path;
        std::optional<bool> closed;
        std::optional<bool> orientToPath;
        std::optional<TextAiPoint> anchor;
    };

    TextAiLayout() = default;

    // kMinPoints..kMaxPoints points
    const std::vector<TextAiPoint>& path() const { return path_; }
    bool closed() const { return closed_; }
    bool orientToPath() const { return orientToPath_; }
    // fractions of a unit's box; (0.5, 0.5) is its centre
    const TextAiPoint& anchor() const { return anchor_; }

    // A new value with the given members replaced as given; nothing is limited.
    TextAiLayout copyWith(const Changes& changes) const;

    // None unless `value` is an object whose "path" yields 3 to 10 points.
    static std::optional<TextAiLayout> fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const TextAiLayout&) const = default;

private:
    std::vector<TextAiPoint> path_;
    bool closed_ = false;
    bool orientToPath_ = false;
    TextAiPoint anchor_;
};

std::size_t valueHash(const TextAiTrack& track);
std::size_t valueHash(const TextAiBeam& beam);
std::size_t valueHash(const TextAiPhaseTiming& timing);
std::size_t valueHash(const TextAiBehavior& behavior);
std::size_t valueHash(const TextAiParticle& particle);
std::size_t valueHash(const TextAiPoint& point);
std::size_t valueHash(const TextAiLayout& layout);

}  // namespace orvelle
