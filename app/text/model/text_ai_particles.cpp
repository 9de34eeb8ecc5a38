/*
 * Computes the particles visible at one frame straight from the clip time, keeping nothing between
 * frames: a particle is a slot number, and its look, place and lifetime are hashed from seed,
 * emitter and slot. textAiParticleVisuals walks the definition's emitters, wraps each in a
 * ParticleContext and picks the burst, loop or front function by where it is attached. Those work
 * out which slots may be alive and when each spawned, then ask spawnVisual, which puts the
 * particle where its age says or returns none. For the same inputs, seeking to a time therefore
 * gives the same picture as playing up to it.
 */
#include "text/model/text_ai_particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/clamp.h"
#include "text/model/text_ai_primitives.h"

namespace orvelle {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Slot indexes stop here: past it a hash argument would lose its integer part, and a hostile clip
// length could not turn one frame into an endless loop.
constexpr double kMaxSlot = 1.0e12;

double textAiParticlesLerp(double p, double q, double r) {
    return p + (q - p) * r;
}

bool textAiParticlesIsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The presets of this group, and of each of the two below it, share a spawn interval, a longest
// life and a branch of spawnVisual, so moving a name to another group changes all three.
bool isFloatPreset(std::string_view preset) {
    return textAiParticlesIsOneOf(preset,
                   {"heartFloat", "heartTrail", "musicNotesFloat", "questionFloat", "emojiReactionFloat", "routeDots"});
}

bool isOrbitPreset(std::string_view preset) {
    return textAiParticlesIsOneOf(preset, {"heartOrbit", "starOrbit", "arrowPulse", "locationPinPulse"});
}

bool isStreakPreset(std::string_view preset) {
    return textAiParticlesIsOneOf(preset, {"shootingStar", "speedLines", "planeTrail"});
}

uint32_t argb(int64_t color) {
    return static_cast<uint32_t>(static_cast<uint64_t>(color) & 0xFFFFFFFFu);
}

// Slot range [first, last] of range `interval` apart from `origin` that fall in [start, end]; none
// when empty or out of range.
std::optional<std::pair<int64_t, int64_t>> slotRange(double start, double end, double origin, double interval) {
    // Rounding down lets in a slot that spawned just before start; spawnVisual drops it if it has
    // expired. With origin 200, interval 80, start 1030 and end 1500 the slots are floor(10.375) =
    // 10 to floor(16.25) = 16.
    const double first = std::max(0.0, std::floor((start - origin) / interval));
    const double last = std::floor((end - origin) / interval);
    // These checks come before the integer casts, which are undefined for infinities, NaN and
    // values too large for the type.
    if (!std::isfinite(first) || !std::isfinite(last) || last < first || last > kMaxSlot) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<int64_t>(first), static_cast<int64_t>(last));
}

}  // namespace

const std::array<std::string_view, 31> kParticlePresetNames = {
    "burstRadial",     "confettiFall",       "sparkle",    "glyphRain",        "glyphFloat",
    "fireRise",        "emberSparks",        "smokeRise",  "snowFall",         "rainFall",
    "bubbleRise",      "electricArcs",       "weldSparks", "heartFloat",       "heartBurst",
    "heartOrbit",      "heartTrail",         "starBurst",  "starOrbit",        "shootingStar",
    "musicNotesFloat", "arrowPulse",         "checkBurst", "questionFloat",    "exclamationBurst",
    "likeBurst",       "emojiReactionFloat", "speedLines", "locationPinPulse", "routeDots",
    "planeTrail"};

// Returns the table's own view rather than the argument, so the result does not depend on the
// caller's buffer.
std::optional<std::string_view> knownParticlePreset(std::string_view name) {
    for (const std::string_view known : kParticlePresetNames) {
        if (known == name) {
            return known;
        }
    }
    return std::nullopt;
}

// How far back emitLoopParticles has to look. Each value must be at least the longest life
// spawnVisual can draw for that preset in a loop, such as 620 for fireRise; a smaller one would
// make living particles vanish early.
double particleMaxLifeMs(std::string_view preset) {
    if (preset == "fireRise") return 620;
    if (preset == "emberSparks") return 900;
    if (preset == "smokeRise") return 2400;
    if (preset == "snowFall") return 8000;
    if (preset == "rainFall") return 3000;
    if (preset == "bubbleRise") return 4500;
    if (preset == "glyphRain") return 6000;
    if (preset == "glyphFloat") return 8000;
    if (preset == "sparkle") return 800;
    if (preset == "electricArcs") return 130;
    if (preset == "weldSparks") return 540;
    if (preset == "confettiFall") return 1400;
    if (isFloatPreset(preset)) return 5000;
    if (isOrbitPreset(preset)) return 1400;
    if (isStreakPreset(preset)) return 1800;
    if (textAiParticlesIsOneOf(preset, {"heartBurst", "starBurst", "checkBurst", "exclamationBurst", "likeBurst"})) return 1100;
    return 700;
}

// Hashes seed, emitter, slot a and channel c to a fraction between 0 and 1, the same on every
// call. Each property of a particle needs its own channel, or two would vary in step. Because a is
// weighted 101 and c 17, two different pairs in one emitter clash only if their channels differ by
// a multiple of 101; the channels used here stay below that.
double ParticleContext::random(int64_t a, int64_t c) const {
    const double s = particle.seed() ? static_cast<double>(*particle.seed()) : static_cast<double>(baseSeed);
    const int64_t e = static_cast<int64_t>(emitterIndex) * 100003;
    const double argument =
        ((((s * 7.13 + static_cast<double>(e)) + static_cast<double>(a * 101)) + static_cast<double>(c * 17)) + 0.123) *
        127.1;
    const double h = std::sin(argument) * 43758.5453;
    return h - std::floor(h);
}

double ParticleContext::randomRange(int64_t a, int64_t c, double lo, double hi) const {
    return lo + random(a, c) * (hi - lo);
}

// The argument that random builds for channel 8, as 8 * 17 = 136, without the final factor; it
// starts each particle at its own place in the noise.
double ParticleContext::noiseOffset(int64_t a) const {
    const double s = particle.seed() ? static_cast<double>(*particle.seed()) : static_cast<double>(baseSeed);
    const int64_t e = static_cast<int64_t>(emitterIndex) * 100003;
    return (((s * 7.13 + static_cast<double>(e)) + static_cast<double>(a * 101)) + 136.0) + 0.123;
}

// Milliseconds between slots, or none for presets that exist only as bursts, such as burstRadial.
// The lower bound on count avoids dividing by zero and caps the gap: snowFall with count 2 spawns
// every 1300 / 4 = 325 ms, with 26 every 50 ms.
std::optional<double> ParticleContext::spawnIntervalMs() const {
    const double n = particle.count();
    if (preset == "fireRise") return 320.0 / std::max(n, 4.0);
    if (preset == "emberSparks") return 900.0 / std::max(n, 4.0);
    if (preset == "smokeRise") return 1200.0 / std::max(n, 3.0);
    if (preset == "snowFall") return 1300.0 / std::max(n, 4.0);
    if (preset == "rainFall") return 450.0 / std::max(n, 6.0);
    if (preset == "bubbleRise") return 1000.0 / std::max(n, 4.0);
    if (preset == "glyphRain") return 90.0;
    if (preset == "glyphFloat") return 700.0 / std::max(n, 3.0);
    if (preset == "sparkle") return 500.0 / std::max(n, 3.0);
    if (preset == "electricArcs") return 260.0;
    if (preset == "weldSparks") return 90.0;
    if (isFloatPreset(preset)) return 700.0 / std::max(n, 3.0);
    if (isOrbitPreset(preset)) return 260.0;
    if (isStreakPreset(preset)) return 420.0;
    return std::nullopt;
}

// A secondary colour comes first: half the slots on average take it, the others color, and the
// choice holds for the particle's whole life. An explicit colour then overrides the palette by
// kind. In that palette only fire changes with age: at lifeFraction 0.4 it is 0xFFFFA23D.
uint32_t ParticleContext::particleColor(std::string_view kind, int64_t a, double lifeFraction) const {
    if (const auto& secondary = particle.secondaryColor()) {
        return random(a, 31) >= 0.5 ? argb(*secondary) : color;
    }
    if (particle.color()) {
        return color;
    }
    if (kind == "fire") {
        if (lifeFraction < 0.3) return 0xFFFFF3B0u;
        if (lifeFraction < 0.55) return 0xFFFFA23Du;
        if (lifeFraction < 0.8) return 0xFFFF5F27u;
        return 0xFF8C2B14u;
    }
    if (kind == "ember") return 0xFFFFCF6Eu;
    if (kind == "weld") return 0xFFFFE9A8u;
    if (kind == "smoke") return 0xFF9696A2u;
    if (kind == "rain") return 0xFFA0C3EBu;
    if (kind == "bubble") return 0xFFBEE1FFu;
    if (kind == "arc") return 0xFF9FE0FFu;
    if (kind == "sparkle") return 0xFFFFF6C9u;
    if (kind == "sway") return 0xFFFFFFFFu;
    return color;
}

char32_t ParticleContext::pickGlyph(int64_t a, std::string_view defaultCharset) const {
    const std::string_view name =
        normalizeGlyphCharset(particle.charset() ? particle.charset() : std::optional<std::string>(defaultCharset));
    for (const ScrambleCharset& charset : scrambleCharsets) {
        if (charset.name == name) {
            const auto count = static_cast<double>(charset.characters.size());
            const auto index = static_cast<std::size_t>(std::floor(random(a, 30) * count));
            return charset.characters[std::min(index, charset.characters.size() - 1)];
        }
    }
    return U'\u2022';
}

// Draws the starting state of slot a for its kind, then moves it by age in closed form. Nothing is
// stepped from frame to frame, so the draws must come out the same each time. burst selects the
// explosion look, forcedKind overrides the preset, and origin replaces the centre of the text as
// starting point. None means not yet born, expired, or no steady look for this preset.
std::optional<TextAiParticleVisual> ParticleContext::spawnVisual(int64_t a, double spawnTimeMs, double nowMs,
                                                                 bool burst, std::optional<std::string_view> forcedKind,
                                                                 std::optional<QPointF> origin) const {
    const double age = nowMs - spawnTimeMs;
    // Written as a negation so that a NaN age is refused too.
    if (!(age >= 0.0)) {
        return std::nullopt;
    }
    const auto r = [this, a](int64_t channel) { return random(a, channel); };
    const QPointF start = origin.value_or(bounds.center());
    const double L = bounds.left(), T = bounds.top(), R = bounds.right(), B = bounds.bottom();
    const double W = canvasSize.width(), H = canvasSize.height();
    const double m = fontSize;
    // Speeds below are per second at font size 50, where u is 1; at size 100 u doubles them, so
    // the motion keeps its proportion to the text.
    const double u = m / 50.0;

    TextAiParticleVisual visual;
    visual.kind = forcedKind.value_or(preset);
    double x = start.x(), y = start.y(), vx = 0.0, vy = 0.0, size = 0.0, life = 0.0;
    const auto weld = [&] {
        visual.kind = "weld";
        vx = textAiParticlesLerp(-95, 95, r(1)) * u;
        vy = textAiParticlesLerp(-170, -15, r(2)) * u;
        size = textAiParticlesLerp(1, 2.1, r(3)) * u;
        life = textAiParticlesLerp(220, 540, r(4));
    };
    const auto arc = [&] {
        visual.kind = "arc";
        QPointF point(textAiParticlesLerp(L, R, r(1)), textAiParticlesLerp(T, B, r(2)));
        visual.points.push_back(point);
        // Four to six further points, since r(3) * 3 rounds down to 0, 1 or 2. Each step takes two
        // channels, 10 to 21 in all, so a new property should not reuse these.
        const int further = static_cast<int>(std::floor(r(3) * 3.0)) + 4;
        for (int j = 0; j < further; ++j) {
            point += QPointF(textAiParticlesLerp(-m, m, r(10 + 2 * j)), textAiParticlesLerp(-0.8 * m, 0.8 * m, r(11 + 2 * j)));
            visual.points.push_back(point);
        }
        x = point.x();
        y = point.y();
        size = 0.05 * m;
        life = 130;
    };

    // Order matters, as the first match ends the chain: a forced kind wins over the preset, and a
    // burst wins over the preset's steady look.
    if (forcedKind && *forcedKind == "weld") {
        weld();
    } else if (forcedKind && *forcedKind == "heartTrail") {
        visual.kind = "heartTrail";
        vx = textAiParticlesLerp(-12, 12, r(5)) * u;
        vy = -textAiParticlesLerp(20, 55, r(6)) * u;
        size = textAiParticlesLerp(0.12, 0.24, r(3)) * m;
        life = textAiParticlesLerp(420, 900, r(4));
    } else if (burst && preset == "electricArcs") {
        arc();
    } else if (burst) {
        visual.kind = preset;
        const double theta = r(1) * kTwoPi;
        const double v = textAiParticlesLerp(60, 220, r(2));
        vx = std::cos(theta) * v * u;
        vy = preset == "confettiFall" ? textAiParticlesLerp(40, 120, r(3)) * u : std::sin(theta) * v * u;
        size = textAiParticlesLerp(2, 6, r(4)) * u;
        life = preset == "confettiFall" ? 1400 : 700;
    } else if (preset == "fireRise") {
        visual.kind = "fire";
        x = textAiParticlesLerp(L, R, r(1));
        y = B - textAiParticlesLerp(0.1, 0.5, r(2)) * m;
        vx = textAiParticlesLerp(-8, 8, r(3)) * u;
        vy = -textAiParticlesLerp(55, 120, r(4)) * u;
        size = textAiParticlesLerp(0.14, 0.30, r(5)) * m;
        life = textAiParticlesLerp(320, 620, r(6));
    } else if (preset == "emberSparks") {
        visual.kind = "ember";
        x = textAiParticlesLerp(L, R, r(1));
        y = textAiParticlesLerp(T + 0.3 * m, B, r(2));
        vx = textAiParticlesLerp(-35, 35, r(3)) * u;
        vy = -textAiParticlesLerp(80, 190, r(4)) * u;
        size = textAiParticlesLerp(1, 2.2, r(5)) * u;
        life = textAiParticlesLerp(400, 900, r(6));
    } else if (preset == "smokeRise") {
        visual.kind = "smoke";
        x = textAiParticlesLerp(L, R, r(1));
        y = T + 0.2 * m;
        vx = textAiParticlesLerp(-6, 6, r(2)) * u;
        vy = -textAiParticlesLerp(22, 45, r(3)) * u;
        size = textAiParticlesLerp(0.18, 0.35, r(4)) * m;
        life = textAiParticlesLerp(1400, 2400, r(5));
    } else if (preset == "snowFall") {
        visual.kind = "sway";
        x = textAiParticlesLerp(0, W, r(1));
        y = -6;
        vy = textAiParticlesLerp(22, 55, r(2)) * u;
        size = textAiParticlesLerp(1.4, 3.2, r(3)) * u;
        life = 8000;
    } else if (preset == "rainFall") {
        visual.kind = "rain";
        x = textAiParticlesLerp(0, W, r(1));
        y = -12;
        vy = textAiParticlesLerp(360, 520, r(2)) * u;
        size = textAiParticlesLerp(9, 16, r(3)) * u;
        life = 3000;
    } else if (preset == "bubbleRise") {
        visual.kind = "bubble";
        x = textAiParticlesLerp(L, R, r(1));
        y = B + 0.3 * m;
        vy = -textAiParticlesLerp(28, 70, r(2)) * u;
        size = textAiParticlesLerp(1.8, 5.5, r(3)) * u;
        life = 4500;
    } else if (preset == "glyphRain") {
        visual.kind = "glyph";
        const double k = std::min(std::max(static_cast<double>(particle.count()), 4.0), 24.0);
        // Drops fall in k columns: with W = 1200, k = 12 and r(1) = 0.3, column 3 has its centre
        // at 3.5 * 100 = 350, then shifted by up to 5 either way.
        const double column = std::floor(r(1) * k);
        x = (column + 0.5) * (W / k) + textAiParticlesLerp(-5, 5, r(2));
        y = -10;
        vy = textAiParticlesLerp(90, 230, r(3)) * u;
        size = textAiParticlesLerp(0.4, 0.75, r(4)) * m;
        life = 6000;
        visual.glyph = pickGlyph(a, "matrix");
    } else if (preset == "glyphFloat") {
        visual.kind = "glyph";
        x = textAiParticlesLerp(L - m, R + m, r(1));
        y = H + 8;
        vy = -textAiParticlesLerp(35, 85, r(2)) * u;
        size = textAiParticlesLerp(0.35, 0.7, r(3)) * m;
        life = 8000;
        visual.glyph = pickGlyph(a, "hearts");
    } else if (preset == "sparkle") {
        visual.kind = "sparkle";
        x = textAiParticlesLerp(L - m, R + m, r(1));
        y = textAiParticlesLerp(T - m, B + m, r(2));
        size = textAiParticlesLerp(1.2, 3.0, r(3)) * u;
        life = textAiParticlesLerp(350, 800, r(4));
    } else if (preset == "electricArcs") {
        arc();
    } else if (preset == "weldSparks") {
        weld();
    } else if (isFloatPreset(preset)) {
        x = textAiParticlesLerp(L - 0.5 * m, R + 0.5 * m, r(1));
        y = B + m;
        vx = textAiParticlesLerp(-12, 12, r(2)) * u;
        vy = -textAiParticlesLerp(30, 75, r(3)) * u;
        size = textAiParticlesLerp(0.16, 0.34, r(4)) * m;
        life = textAiParticlesLerp(2500, 5000, r(5));
    } else if (isOrbitPreset(preset)) {
        // The angle follows nowMs, not age, so orbiting particles share one turning motion; at
        // speed 1 neighbouring slots sit 2.399 radians apart. Velocity stays 0 unless a direction
        // adds to it.
        const double angle = (nowMs / 900.0 + static_cast<double>(a) * 2.399) * particle.speed();
        const QPointF c = bounds.center();
        x = c.x() + (R - L) * (0.58 + 0.25 * particle.spread()) * std::cos(angle);
        y = c.y() + (B - T) * (0.7 + 0.4 * particle.spread()) * std::sin(angle);
        size = textAiParticlesLerp(0.15, 0.28, r(4)) * m;
        life = 1400;
    } else if (isStreakPreset(preset)) {
        x = -m;
        y = textAiParticlesLerp(0, H, r(1));
        vx = textAiParticlesLerp(120, 260, r(2)) * u;
        size = textAiParticlesLerp(0.05, 0.12, r(3)) * m;
        life = 1800;
    } else {
        return std::nullopt;
    }
    // Has to wait until here, because life is only known once its branch has drawn it.
    if (!(life > 0.0) || age >= life) {
        return std::nullopt;
    }

    // Motion and fade.
    const double sp = clampDouble(particle.speed(), 0.25, 4.0);
    const double sr = clampDouble(particle.spread(), 0.0, 1.0);
    const double sz = clampDouble(particle.size(), 0.25, 3.0);
    // A spread of 0.5 leaves the drawn speed unchanged; 0 halves it and 1 gives one and a half
    // times.
    vx *= sr + 0.5;
    vy *= sr + 0.5;
    if (const auto& direction = particle.direction()) {
        // Added after the spread factor and before speed, so spread does not weaken the push: at
        // font size 40 it is 30 per second, or 60 at speed 2.
        const double d = 0.75 * m;
        switch (*direction) {
            case TextAiDirection::left:
                vx -= d;
                break;
            case TextAiDirection::right:
                vx += d;
                break;
            case TextAiDirection::up:
                vy -= d;
                break;
            case TextAiDirection::down:
                vy += d;
                break;
        }
    }
    vx *= sp;
    vy *= sp;
    const double fraction = age / life;
    const double left = clampDouble(1.0 - fraction, 0.0, 1.0);
    const double ts = age / 1000.0;
    const std::string_view kind = visual.kind;
    if (kind == "sparkle" || kind == "burstRadial") {
        // Drag of 4% per 16.6667 ms: after 500 ms k is 0.96 to the power 30, about 0.29, so a
        // speed of 100 has moved the particle 14.7 instead of 50.
        const double k = std::pow(0.96, age / 16.6667);
        x += vx * ts * k;
        y += vy * ts * k;
    } else {
        x += vx * ts;
        y += vy * ts;
    }
    if (kind == "confettiFall") {
        y += u * 30.0 * ts * ts;
    }
    size *= sz;
    const double n = nowMs;
    const auto noise = [&](double t) { return textAiNoise(t + noiseOffset(a)); };
    double alpha = left;
    if (kind == "fire") {
        size *= std::max(0.0, 1.0 - 1.4 * ts);
        alpha = 0.9 * left;
        y -= 20.0 * ts * ts;
        // Each sideways wobble is multiplied by ts, so it is zero at spawn and widens with age;
        // without this the particle would not start at its drawn place.
        x += noise(n / 110.0) * 34.0 * u * ts;
    } else if (kind == "ember") {
        x += noise(n / 140.0) * 26.0 * u * ts;
    } else if (kind == "weld") {
        // Gravity: at font size 50 a spark has fallen an extra 215 * 0.25 = 53.75 after half a
        // second.
        y += u * 215.0 * ts * ts;
    } else if (kind == "smoke") {
        alpha = 0.2 * left;
        // Growth is added after the size factor, so that setting scales only the starting size; at
        // font size 50 it adds 25 per second.
        size += 0.5 * m * ts;
        x += noise(n / 300.0) * 14.0 * u * ts;
    } else if (kind == "sway" || kind == "bubble" || kind == "glyph") {
        // Channel 8 gives a width of 5 to 14, 3 to 9 or 6 to 16, and channel 9 shifts the phase so
        // that neighbours do not swing together.
        const double amplitude = kind == "sway"     ? 5.0 + r(8) * 9.0
                                 : kind == "bubble" ? 3.0 + r(8) * 6.0
                                                    : 6.0 + r(8) * 10.0;
        x += std::sin(n / 350.0 + r(9) * kTwoPi) * amplitude * u * ts;
    }
    visual.position = QPointF(x, y);
    visual.size = size;
    visual.alpha = alpha;
    visual.color = particleColor(kind, a, fraction);
    if (kind == "rain") {
        visual.trail = QPointF(x - 1.5 * u, y - size);
    } else if (kind == "ember" || kind == "weld") {
        // Points back along the velocity by 45 ms of travel, 4.5 for a speed of 100; gravity and
        // noise are left out.
        visual.trail = QPointF(x - vx * 0.045, y - vy * 0.045);
    }
    return visual;
}

// Emits a group tied to one moment. Presets with a spawn interval, apart from the two named below,
// keep their steady look from spawnVisual and are spread over 450 ms, the first at once. The
// others all spawn at the moment itself and use the burst look.
void emitBurstParticles(std::vector<TextAiParticleVisual>& out, const ParticleContext& context, double momentMs,
                        double nowMs) {
    if (momentMs > nowMs) {
        return;
    }
    const bool stream = context.spawnIntervalMs() && context.preset != "electricArcs" && context.preset != "weldSparks";
    const double count = context.particle.count();
    int number = 0;
    if (stream) {
        number = static_cast<int>(std::min(std::max(count, 10.0), 30.0));
    } else if (context.preset == "electricArcs") {
        // One arc per six of count: 24 gives 4, and the result stays between 2 and 6.
        number = static_cast<int>(std::min(std::max(std::round(count / 6.0), 2.0), 6.0));
    } else {
        number = static_cast<int>(std::min(std::max(count, 4.0), 60.0));
    }
    for (int i = 0; i < number; ++i) {
        const double spawn = i == 0 || !stream ? momentMs : momentMs + context.random(i, 91) * 450.0;
        if (auto visual = context.spawnVisual(i, spawn, nowMs, !stream)) {
            out.push_back(std::move(*visual));
        }
    }
}

// Rebuilds a steady stream whose slot i spawns i intervals after windowStartMs. Only slots that
// can still be alive are visited: fireRise with count 8 has a 40 ms interval, so in a window open
// since 1000 with now at 3000 the range is floor(1380 / 40) = 34 to 50, 17 slots. Spawning stops
// at windowEndMs, but particles born before it live on.
void emitLoopParticles(std::vector<TextAiParticleVisual>& out, const ParticleContext& context, double windowEndMs,
                       double nowMs, double windowStartMs) {
    const std::optional<double> interval = context.spawnIntervalMs();
    if (!interval || !(windowEndMs > windowStartMs) || nowMs < windowStartMs) {
        return;
    }
    const double end = std::min(windowEndMs, nowMs);
    const double start = std::max(windowStartMs, nowMs - particleMaxLifeMs(context.preset));
    const auto range = slotRange(start, end, windowStartMs, *interval);
    if (!range) {
        return;
    }
    for (int64_t i = range->first; i <= range->second; ++i) {
        // Keeps about 55% of the slots, which makes the arcs flicker irregularly; the hash
        // decides, so a kept slot stays kept for its whole life.
        if (context.preset == "electricArcs" && context.random(i, 90) >= 0.55) {
            continue;
        }
        if (auto visual = context.spawnVisual(i, windowStartMs + static_cast<double>(i) * *interval, nowMs)) {
            out.push_back(std::move(*visual));
        }
    }
}

// Sheds particles from the moving front of an in or out phase, with one chance every 55 ms, about
// three in four taken. The front is asked where it was when the slot spawned, not where it is now,
// so particles stay behind as it moves on. An empty front function or a phase without length emits
// nothing.
void emitFrontParticles(std::vector<TextAiParticleVisual>& out, const ParticleContext& context, TextAiRenderPhase phase,
                        const TextAiFrontFunction& front, double nowMs, double phaseLengthMs, double phaseStartMs) {
    if (!(phaseLengthMs > 0.0) || nowMs < phaseStartMs || !front) {
        return;
    }
    constexpr double kSlotMs = 55.0;
    const double end = std::min(nowMs, phaseStartMs + phaseLengthMs);
    const double start = std::max(phaseStartMs, nowMs - 540.0);
    const auto range = slotRange(start, end, phaseStartMs, kSlotMs);
    if (!range) {
        return;
    }
    const std::string_view forced = context.preset == "heartTrail" ? "heartTrail" : "weld";
    for (int64_t i = range->first; i <= range->second; ++i) {
        if (context.random(i, 92) >= 0.75) {
            continue;
        }
        const double spawn = phaseStartMs + kSlotMs * static_cast<double>(i);
        // Slot 10 spawns 550 ms into the phase, so with a length of 1100 ms progress is 0.5.
        const double progress = clampDouble((spawn - phaseStartMs) / phaseLengthMs, 0.0, 1.0);
        const std::optional<QPointF> origin = front(phase, progress, spawn - phaseStartMs);
        // No front position at that moment means no particle, rather than one at the centre of the
        // text.
        if (!origin) {
            continue;
        }
        if (auto visual = context.spawnVisual(i, spawn, nowMs, false, forced, origin)) {
            out.push_back(std::move(*visual));
        }
    }
}

std::vector<TextAiParticleVisual> textAiParticleVisuals(const TextAiCompiledAnimation& compiled,
                                                        const QRectF& textBounds, const QSizeF& canvasSize,
                                                        uint32_t defaultColor, const TextAiFrontFunction& front,
                                                        const TextClipTiming& timing, double fontSize,
                                                        const TextAiUnitCounts& counts) {
    std::vector<TextAiParticleVisual> visuals;
    if (!compiled.anim || compiled.anim->particles().empty() || !(timing.clipDurationMs > 0.0) ||
        !(canvasSize.width() > 0.0) || !(canvasSize.height() > 0.0)) {
        return visuals;
    }
    const TextAiAnim& anim = *compiled.anim;
    const double clip = timing.clipDurationMs;
    const double now = frameClipMs(timing);
    const TextAiPhaseWindows windows = phaseWindows(anim, timing, counts);
    const double inEnd = windows.inMs;
    const double outLength = windows.outMs;
    const double outStart = windows.outStartMs;
    int emitterIndex = 0;
    for (const TextAiParticle& particle : anim.particles()) {
        // Counted before the preset check: an emitter with an unknown preset still uses up its
        // index, so the random numbers of the later ones do not change.
        const int index = emitterIndex++;
        const std::optional<std::string_view> preset = knownParticlePreset(particle.preset());
        if (!preset) {
            continue;
        }
        const ParticleContext context{particle,
                                      *preset,
                                      index,
                                      canvasSize,
                                      textBounds,
                                      fontSize,
                                      particle.color() ? argb(*particle.color()) : defaultColor,
                                      compiled.seed};
        // Times count from the start of the clip. The loop function takes the window end before
        // now and its start last, and the front function takes a length, not an end; all are
        // doubles, so a swapped pair would still compile.
        switch (particle.at()) {
            case TextAiParticleAt::inStart:
                emitBurstParticles(visuals, context, 0.0, now);
                break;
            case TextAiParticleAt::inEnd:
                emitBurstParticles(visuals, context, inEnd, now);
                break;
            case TextAiParticleAt::outStart:
                emitBurstParticles(visuals, context, outStart, now);
                break;
            case TextAiParticleAt::outEnd:
                emitBurstParticles(visuals, context, clip, now);
                break;
            case TextAiParticleAt::loop:
                emitLoopParticles(visuals, context, outStart, now, inEnd);
                break;
            case TextAiParticleAt::inFront:
                // The in phase starts at 0, so its end is also its length.
                emitFrontParticles(visuals, context, TextAiRenderPhase::inPhase, front, now, inEnd, 0.0);
                break;
            case TextAiParticleAt::outFront:
                emitFrontParticles(visuals, context, TextAiRenderPhase::outPhase, front, now, outLength, outStart);
                break;
        }
    }
    return visuals;
}

}  // namespace orvelle
