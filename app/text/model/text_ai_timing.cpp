/*
 * Works out which phase a clip is in at a given time and how far each text unit has got within it.
 * `framePhaseAt` clamps the time, gets the in and out windows from `phaseWindows` and reports
 * phase, progress and elapsed milliseconds. Unit progress then comes either from stagger, where an
 * order value between 0 and 1 delays the start, or from explicit timing, where the unit's rank is
 * multiplied by an interval. Ranks come from sorted orders held in a small cache behind a mutex,
 * the only state that outlasts a call.
 */
#include "text/model/text_ai_timing.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <tuple>

#include "core/clamp.h"
#include "text/model/text_easing.h"

namespace orvelle {
namespace {

// NaN fails the comparison and becomes 0 as well.
double nonNegative(double value) {
    return value > 0.0 ? value : 0.0;
}

// Never below 1, so empty text counts as one unit and `phaseLength` cannot multiply its interval
// by a negative number.
int unitsOf(TextAiUnit unit, const TextAiUnitCounts& counts) {
    switch (unit) {
        case TextAiUnit::block:
            return 1;
        case TextAiUnit::char_:
            return std::max(1, counts.chars);
        case TextAiUnit::word:
            return std::max(1, counts.words);
        case TextAiUnit::line:
            break;
    }
    return std::max(1, counts.lines);
}

// Spreads the indices evenly over 0..1; a single unit sits at 0, which avoids dividing by zero.
double position(int index, int count) {
    return count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0;
}

// Sorts the units by order value and stores the result both ways: `units` maps rank to unit,
// `ranks` maps unit to rank. For centerOut with 5 units the values are 1, 0.5, 0, 0.5, 1, so
// `units` is 2, 1, 3, 0, 4 and `ranks` is 3, 1, 0, 2, 4.
std::shared_ptr<const TextAiUnitOrder> buildUnitOrder(int n, TextAiOrder order, uint32_t seed) {
    std::vector<std::pair<double, int>> keyed(static_cast<size_t>(n));
    for (int index = 0; index < n; ++index) {
        keyed[static_cast<size_t>(index)] = {orderValue(order, n, index, seed), index};
    }
    // Values closer than 1e-12 count as equal and go by index. That rule is not a strict weak
    // ordering, so sort by (value, index) and then order each run of such neighbours by index.
    std::sort(keyed.begin(), keyed.end());
    size_t runStart = 0;
    // Runs one step past the last element so that the final run is closed and ordered too.
    for (size_t k = 1; k <= keyed.size(); ++k) {
        if (k == keyed.size() || !(keyed[k].first - keyed[k - 1].first < 1e-12)) {
            if (k - runStart > 1) {
                std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(runStart),
                          keyed.begin() + static_cast<std::ptrdiff_t>(k),
                          [](const auto& a, const auto& b) { return a.second < b.second; });
            }
            runStart = k;
        }
    }
    auto result = std::make_shared<TextAiUnitOrder>();
    result->units.resize(static_cast<size_t>(n));
    result->ranks.resize(static_cast<size_t>(n));
    for (int rank = 0; rank < n; ++rank) {
        const int unit = keyed[static_cast<size_t>(rank)].second;
        result->units[static_cast<size_t>(rank)] = unit;
        result->ranks[static_cast<size_t>(unit)] = rank;
    }
    return result;
}

}  // namespace

// With timing, the length grows with the text: 5 words at an interval of 100 ms and a transition
// of 300 ms take 4 × 100 + 300 = 700 ms, the moment the last unit finishes.
double phaseLength(const TextAiPhase& phase, const TextAiUnitCounts& counts) {
    if (!phase.timing()) {
        return phase.durationMs();
    }
    // This preset is counted by word whatever unit the phase names.
    const TextAiUnit unit =
        phase.preset() == std::optional<std::string>("wordSwapPopIn") ? TextAiUnit::word : phase.unit();
    const int k = unitsOf(unit, counts);
    return static_cast<double>(k - 1) * phase.timing()->intervalMs() + phase.timing()->transitionMs();
}

// Returns the in length, the out length and the out start, which with explicit timing is placed so
// that the out phase ends with the clip. Timing on either phase moves both away from the
// proportional split.
TextAiPhaseWindows phaseWindows(const TextAiAnim& anim, const TextClipTiming& timing, const TextAiUnitCounts& counts) {
    const double clip = nonNegative(timing.clipDurationMs);
    if (!anim.in().timing() && !anim.out().timing()) {
        const TextPhaseDurations d = TextPhaseDurations::split(anim.in().durationMs(), anim.out().durationMs(), clip);
        return {d.inMs, d.outMs, d.inMs + d.holdMs};
    }
    const double a = phaseLength(anim.in(), counts);
    double b = phaseLength(anim.out(), counts);
    // When both do not fit, the out phase is dropped whole, not shortened. With 600 in, 500 out
    // and a clip of 1000, the in phase keeps its 600 ms and the out start becomes 1000 with length
    // 0.
    if (clip < a + b) {
        b = 0.0;
    }
    return {a, b, clip - b};
}

double frameClipMs(const TextClipTiming& timing) {
    if (std::isnan(timing.localMs)) {
        return 0.0;
    }
    return clampDouble(timing.localMs, 0.0, nonNegative(timing.clipDurationMs));
}

TextAiFramePhase framePhaseAt(const TextAiAnim& anim, const TextClipTiming& timing, const TextAiUnitCounts& counts) {
    const double clip = nonNegative(timing.clipDurationMs);
    // An empty clip shows the finished in phase, which also keeps zero lengths out of the
    // divisions below.
    if (clip == 0.0) {
        return {TextAiRenderPhase::inPhase, 1.0, 0.0, 0.0};
    }
    const double t = frameClipMs(timing);
    const TextAiPhaseWindows w = phaseWindows(anim, timing, counts);
    // The out phase is tested first, so it wins wherever the windows touch. Requiring a positive
    // length keeps a dropped out phase from claiming the clip's last instant and dividing by zero.
    if (w.outMs > 0.0 && t >= w.outStartMs) {
        const double into = t - w.outStartMs;
        return {TextAiRenderPhase::outPhase, clampDouble(into / w.outMs, 0.0, 1.0), t, into};
    }
    if (w.inMs > 0.0 && t < w.inMs) {
        return {TextAiRenderPhase::inPhase, clampDouble(t / w.inMs, 0.0, 1.0), t, t};
    }
    if (!anim.loop()) {
        // Between the phases without a loop, the text rests on the completed in phase. Elapsed
        // time stays at the in length, so units driven by milliseconds remain finished instead of
        // running on.
        return {TextAiRenderPhase::inPhase, 1.0, t, std::min(w.inMs, t)};
    }
    // Loop time starts when the in phase ends, so changing the in length shifts the whole loop.
    const double h = std::max(0.0, t - w.inMs);
    const double q = h / anim.loop()->periodMs();
    double progress = 0.0;
    switch (anim.loop()->loopMode()) {
        case TextAiLoopMode::wrap:
            progress = q - std::floor(q);
            break;
        case TextAiLoopMode::pingPong: {
            const double f = q - std::floor(q);
            // Rises to 1 at mid-period and returns to 0: q = 1.25 gives f = 0.25 and progress 0.5.
            progress = 1.0 - std::fabs(2.0 * f - 1.0);
            break;
        }
        case TextAiLoopMode::hold:
            // Plays one period, then stays at 1 until the out phase or the end of the clip.
            progress = clampDouble(q, 0.0, 1.0);
            break;
    }
    return {TextAiRenderPhase::loop, progress, t, h};
}

// Reshapes a unit's linear progress. The curves written out here keep 0 at 0 and 1 at 1, so a unit
// still starts and ends on time.
double falloffCurve(TextAiFalloff falloff, double x) {
    const double v = clampDouble(x, 0.0, 1.0);
    switch (falloff) {
        case TextAiFalloff::hard:
            // Jumps to the end state as soon as progress leaves 0.
            return v == 0.0 ? 0.0 : 1.0;
        case TextAiFalloff::rampUp:
            return v * v;
        case TextAiFalloff::rampDown:
            return 1.0 - (1.0 - v) * (1.0 - v);
        case TextAiFalloff::triangle:
            // Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
            return v < 0.5 ? 2.0 * v * v : 1.0 - 2.0 * (1.0 - v) * (1.0 - v);
        case TextAiFalloff::round:
            // A quarter circle that starts slowly and ends steeply: 0.6 gives 1 - 0.8 = 0.2.
            return 1.0 - std::sqrt(std::max(0.0, 1.0 - v * v));
        case TextAiFalloff::smooth:
            break;
    }
    return easeSmooth(v);
}

// Low values start first. Except for the random order, the value depends on the index's place
// within the count, so mirrored units tie in centerOut and edgesIn.
double orderValue(TextAiOrder order, int count, int index, uint32_t seed) {
    const double d = position(index, count);
    switch (order) {
        case TextAiOrder::forward:
            return d;
        case TextAiOrder::reverse:
            return 1.0 - d;
        case TextAiOrder::centerOut:
            return 2.0 * std::fabs(d - 0.5);
        case TextAiOrder::edgesIn:
            return 1.0 - 2.0 * std::fabs(d - 0.5);
        case TextAiOrder::randomSeeded:
            break;
    }
    return hash01(index, static_cast<double>(seed));
}

double presetOrderValue(PresetOrder order, int count, int index) {
    const double d = count >= 2 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0;
    switch (order) {
        case PresetOrder::ltr:
            return d;
        case PresetOrder::rtl:
            return 1.0 - d;
        case PresetOrder::random:
            // The second argument is fixed, so a preset's random order ignores the phase seed and
            // is the same in each animation.
            return hash01(index, 9.0);
        case PresetOrder::center:
            break;
    }
    return 2.0 * std::fabs(d - 0.5);
}

// Looks the order up by count, order and seed, and builds it on a miss. The shared pointer keeps
// an order alive for its holder even after the cache has dropped it.
std::shared_ptr<const TextAiUnitOrder> unitOrder(int count, TextAiOrder order, uint32_t seed) {
    const int n = std::max(count, 1);
    using Key = std::tuple<int, TextAiOrder, uint32_t>;
    struct Entry {
        Key key;
        std::shared_ptr<const TextAiUnitOrder> value;
    };
    constexpr size_t kKept = 32;
    static std::mutex mutex;  // guards entries
    static std::vector<Entry> entries;
    const Key key{n, order, seed};
    {
        std::lock_guard lock(mutex);
        for (const Entry& entry : entries) {
            if (entry.key == key) {
                return entry.value;
            }
        }
    }
    // Built outside the lock so that a long sort does not hold up other threads. Two threads may
    // build the same key at once, but both get equal orders.
    auto value = buildUnitOrder(n, order, seed);
    std::lock_guard lock(mutex);
    if (entries.size() >= kKept) {
        // The front is the entry added earliest; a hit does not move an entry back, so age decides
        // and not use.
        entries.erase(entries.begin());
    }
    entries.push_back({key, value});
    return value;
}

// An index outside the order gets rank 0 and so starts with the first unit.
int rankOf(int index, int count, TextAiOrder order, uint32_t seed) {
    const auto list = unitOrder(count, order, seed);
    if (index < 0 || index >= static_cast<int>(list->ranks.size())) {
        return 0;
    }
    return list->ranks[static_cast<size_t>(index)];
}

int unitAtRank(int rank, int count, TextAiOrder order, uint32_t seed) {
    const auto list = unitOrder(count, order, seed);
    const int last = static_cast<int>(list->units.size()) - 1;
    // The order holds at least one unit, so clamping the rank to 0..last always finds an element.
    return list->units[static_cast<size_t>(std::min(std::max(rank, 0), last))];
}

int unitAtProgress(int count, TextAiOrder order, uint32_t seed, double x) {
    const double v = clampDouble(x, 0.0, 1.0);
    const int n = std::max(count, 1);
    // Splits 0..1 into n equal slots: with 4 units, 0.6 gives floor(2.4) = rank 2. Progress 1
    // would land on n and is held at the last rank.
    const int rank = v >= 1.0 ? n - 1 : std::min(n - 1, static_cast<int>(std::floor(v * n)));
    return unitAtRank(rank, count, order, seed);
}

namespace {

// Delays a unit by c × s and runs it over the remaining 1 - s, so the unit with c = 1 ends exactly
// at x = 1. With s = 0.5 and c = 1, x = 0.75 gives (0.75 - 0.5) / 0.5 = 0.5.
double spreadProgress(double c, double stagger, std::optional<TextAiFalloff> falloff, double x) {
    const double s = clampDouble(stagger, 0.0, TextAiPhase::kMaxStagger);
    // The lower bound keeps the division finite when the stagger comes close to 1.
    const double span = std::max(0.001, 1.0 - s);
    const double p = clampDouble((x - c * s) / span, 0.0, 1.0);
    return falloff ? falloffCurve(*falloff, p) : p;
}

}  // namespace

double staggerProgress(int index, int count, TextAiOrder order, uint32_t seed, std::optional<double> stagger,
                       std::optional<TextAiFalloff> falloff, double x) {
    // Without a stagger, all units move together and the order has no effect.
    return spreadProgress(orderValue(order, count, index, seed), stagger.value_or(0.0), falloff, x);
}

double presetUnitProgress(const PresetDefinition& preset, int index, int count, std::optional<double> stagger,
                          std::optional<TextAiFalloff> falloff, TextAiOrder order, double x, uint32_t seed) {
    // Forward means the preset's own order here, so an rtl preset still starts from its last unit;
    // any other order overrides the preset.
    const double c = order != TextAiOrder::forward ? orderValue(order, count, index, seed)
                                                   : presetOrderValue(preset.order, count, index);
    return spreadProgress(c, stagger.value_or(preset.stagger), falloff, x);
}

// Starts each unit one interval after the rank before it. At 350 ms, rank 2 with a 100 ms interval
// and a 300 ms transition is at (350 - 200) / 300 = 0.5. A phase without timing reports its units
// as finished.
double timedUnitProgress(const CompiledPhase& phase, int index, int count, double msIntoPhase) {
    if (!phase.timing) {
        return 1.0;
    }
    const int r = rankOf(index, count, phase.order, phase.seed);
    const double p = clampDouble(
        (msIntoPhase - r * static_cast<double>(phase.timing->intervalMs())) / phase.timing->transitionMs(), 0.0, 1.0);
    return phase.falloff ? falloffCurve(*phase.falloff, p) : p;
}

}  // namespace orvelle
