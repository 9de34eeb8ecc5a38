/*
 * Keeps two descriptions of a text overlay's motion in step: the classic in, out and loop
 * animations and, where the data has one, the aiAnim with its phases and behaviors. A classic
 * change is stored and mirrored only into the slots that differ, so the other aiAnim slots are
 * left as they were. The sequence functions convert between the interval and a rate per second,
 * bound the sliders and word the summary. Inputs are not modified; changed data comes back as a
 * new object.
 */
#include "editors/model/text_motion_rules.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>

#include "core/clamp.h"
#include "core/number_format.h"

namespace orvelle {
namespace {

struct ClassicPresetRow {
    const char* inPreset;
    const char* outPreset;
};

// By TextAnimKind, in its order.
constexpr ClassicPresetRow kClassicPresetRows[] = {
    {"fadeIn", "fadeOut"},         {"fadeIn", "fadeOut"},         {"slideIn", "slideOut"},
    {"wipeIn", "wipeOut"},         {"pushIn", "zoomBlurOut"},     {"popIn", "popOut"},
    {"blurFadeIn", "blurFadeOut"}, {"typeOnIn", "typeOffOut"},    {"lineFadeIn", "lineFadeOut"},
    {"trackingIn", "trackingOut"}, {"spinIn", "spinOut"},         {"slamIn", "yankOut"},
    {"glitchIn", "glitchOut"},
};

// By TextLoopKind after none.
const char* const kLoopBehaviorByKind[] = {"breatheSoft",  "floatDrift",  "heartbeatThump",
                                           "flagRipple",   "neonFlicker", "pendulumSwing"};

// Holds opacity at the constant 1. It is the only track of a phase whose classic kind is none, and
// isLoneStillOpacityTrack recognises it again when another kind is chosen.
const TextAiTrack& stillOpacityTrack() {
    static const TextAiTrack track = TextAiTrack().copyWith({.prop = "opacity", .expr = "1"});
    return track;
}

// Compares only prop and expr, so a lone track that differs in some other field still counts as
// the still one.
bool isLoneStillOpacityTrack(const std::vector<TextAiTrack>& props) {
    return props.size() == 1 && props.front().prop() == stillOpacityTrack().prop() &&
           props.front().expr() == stillOpacityTrack().expr();
}

double loopBehaviorSpeed(TextLoopSpeed speed) {
    switch (speed) {
    case TextLoopSpeed::slow:
        return 0.6;
    case TextLoopSpeed::normal:
        return 1.0;
    case TextLoopSpeed::fast:
        return 1.6;
    }
    return 1.0;
}

TextAiPhaseTiming classicPhaseTiming(int intervalMs, int transitionMs) {
    return TextAiPhaseTiming().copyWith({.intervalMs = intervalMs, .transitionMs = transitionMs});
}

}  // namespace

std::string animatedPresetForKind(TextAnimKind kind, AnimSlot slot) {
    // There is no bounds check: a new TextAnimKind needs a row at the same position in the table.
    const ClassicPresetRow& row = kClassicPresetRows[static_cast<std::size_t>(kind)];
    // Slots other than animOut, loop included, get the in preset.
    return slot == AnimSlot::animOut ? row.outPreset : row.inPreset;
}

TextAiUnit animatedUnitForKind(TextAnimKind kind) {
    if (kind == TextAnimKind::riseByLine) {
        return TextAiUnit::line;
    }
    return kind == TextAnimKind::typewriter ? TextAiUnit::char_ : TextAiUnit::block;
}

TextAiPhaseTiming defaultPhaseTiming(TextAiUnit unit, const std::optional<std::string>& preset) {
    switch (unit) {
    case TextAiUnit::char_:
        return classicPhaseTiming(70, 70);
    case TextAiUnit::word:
        // An empty preset compares unequal, so it gets the ordinary word timing of 333 ms, about
        // three words a second.
        return preset == "wordSwapPopIn" ? classicPhaseTiming(400, 160) : classicPhaseTiming(333, 220);
    case TextAiUnit::line:
        return classicPhaseTiming(800, 340);
    case TextAiUnit::block:
        break;
    }
    return classicPhaseTiming(400, 160);
}

// Rewrites an aiAnim phase to match a classic animation. Duration, unit, preset and direction come
// from the classic side; the tracks and timing of the current phase are kept where they still
// apply.
TextAiPhase phaseForClassicAnimation(const TextAiPhase& current, const TextAnimSpec& classic, AnimSlot slot) {
    const TextAnimKind kind = classic.kind();
    std::vector<TextAiTrack> props;
    // Kind none replaces the tracks with the still one. Any other kind keeps the current tracks,
    // except a lone still track, which is dropped so that it does not outlive the none that put it
    // there.
    if (kind == TextAnimKind::none) {
        props = {stillOpacityTrack()};
    } else if (!isLoneStillOpacityTrack(current.props())) {
        props = current.props();
    }
    std::optional<TextAiPhaseTiming> timing;
    // Only these two kinds animate in pieces and get a timing. An existing one is kept; otherwise
    // typewriter starts at 70 ms per character and riseByLine at 800 ms per line.
    if (kind == TextAnimKind::typewriter || kind == TextAnimKind::riseByLine) {
        timing = current.timing() ? *current.timing() : defaultPhaseTiming(animatedUnitForKind(kind), std::nullopt);
    }
    // The direction is cast by number, so the classic direction enum and TextAiDirection must list
    // their values in the same order.
    return current.copyWith({
        .durationMs = classic.durationMs(),
        .unit = animatedUnitForKind(kind),
        .props = std::move(props),
        .preset = std::optional<std::string>(animatedPresetForKind(kind, slot)),
        .direction = std::optional<TextAiDirection>(static_cast<TextAiDirection>(classic.direction())),
        .timing = timing,
    });
}

const std::vector<std::string>& loopBehaviorNames() {
    static const std::vector<std::string> names(std::begin(kLoopBehaviorByKind), std::end(kLoopBehaviorByKind));
    return names;
}

// Swaps the loop behavior and keeps the rest in order: caretBlink and breatheSoft with a pendulum
// loop become caretBlink and pendulumSwing. Matching is by name, so a breatheSoft that came from a
// creation preset is replaced too.
std::vector<TextAiBehavior> behaviorsForLoop(const std::vector<TextAiBehavior>& behaviors, const TextLoopSpec& loop) {
    std::vector<TextAiBehavior> kept;
    const auto& loopNames = loopBehaviorNames();
    for (const TextAiBehavior& behavior : behaviors) {
        if (std::find(loopNames.begin(), loopNames.end(), behavior.name()) == loopNames.end()) {
            kept.push_back(behavior);
        }
    }
    if (loop.kind() != TextLoopKind::none) {
        // The table has no entry for none, hence the index one below the kind.
        kept.push_back(TextAiBehavior().copyWith({
            .name = std::string(kLoopBehaviorByKind[static_cast<std::size_t>(loop.kind()) - 1]),
            .intensity = 1.0,
            .speed = loopBehaviorSpeed(loop.speed()),
            .direction = std::optional<TextAiDirection>(),
        }));
    }
    return kept;
}

TextOverlayData::Ptr withClassicAnimations(const TextOverlayData& data, const TextOverlayAnimations::Ptr& animations) {
    TextOverlayData::Changes changes{.animations = animations};
    if (const TextAiAnim::Ptr& anim = data.aiAnim()) {
        // The stored animations are the baseline for deciding which slots changed, so data must
        // still hold the old ones when this is called.
        const TextOverlayAnimations& current = *data.animations();
        // A slot that did not change stays unset here, which keeps tracks and timing set directly
        // on its phase.
        TextAiAnim::Changes mirrored;
        if (animations->inAnim() != current.inAnim()) {
            mirrored.in = phaseForClassicAnimation(anim->in(), animations->inAnim(), AnimSlot::animIn);
        }
        if (animations->outAnim() != current.outAnim()) {
            mirrored.out = phaseForClassicAnimation(anim->out(), animations->outAnim(), AnimSlot::animOut);
        }
        if (animations->loopAnim() != current.loopAnim()) {
            mirrored.behaviors = behaviorsForLoop(anim->behaviors(), animations->loopAnim());
        }
        changes.aiAnim = anim->copyWith(mirrored);
    }
    return data.copyWith(changes);
}

// Sets the duration on both sides but leaves the phase's preset, unit, tracks and timing alone,
// unlike withClassicAnimations, which derives the phase again. Any slot other than animIn is
// handled as out.
TextOverlayData::Ptr withSlotDuration(const TextOverlayData& data, AnimSlot slot, int durationMs) {
    const TextOverlayAnimations& current = *data.animations();
    const bool in = slot == AnimSlot::animIn;
    const TextAnimSpec animSpec = (in ? current.inAnim() : current.outAnim()).copyWith({.durationMs = durationMs});
    TextOverlayData::Changes changes{
        .animations = current.copyWith(in ? TextOverlayAnimations::Changes{.inAnim = animSpec}
                                          : TextOverlayAnimations::Changes{.outAnim = animSpec})};
    if (const TextAiAnim::Ptr& anim = data.aiAnim()) {
        changes.aiAnim = in ? anim->copyWith({.in = anim->in().copyWith({.durationMs = durationMs})})
                            : anim->copyWith({.out = anim->out().copyWith({.durationMs = durationMs})});
    }
    return data.copyWith(changes);
}

QString sequenceUnitWord(TextAiUnit unit) {
    switch (unit) {
    case TextAiUnit::char_:
        return QStringLiteral("character");
    case TextAiUnit::word:
        return QStringLiteral("word");
    case TextAiUnit::line:
        return QStringLiteral("line");
    case TextAiUnit::block:
        break;
    }
    return QStringLiteral("block");
}

int sequenceUnitCount(const QString& content, TextAiUnit unit) {
    switch (unit) {
    case TextAiUnit::char_: {
        int count = 0;
        // Counting code points makes an emoji stored as a surrogate pair one character; "a b"
        // gives 2 because spaces are skipped.
        for (const uint codePoint : content.toUcs4()) {
            count += QChar::isSpace(codePoint) ? 0 : 1;
        }
        return count;
    }
    case TextAiUnit::word: {
        // Compiled once and reused. With Unicode properties, spaces beyond ASCII such as U+3000
        // also separate words.
        static const QRegularExpression runs(QStringLiteral("\\S+"), QRegularExpression::UseUnicodePropertiesOption);
        int count = 0;
        for (auto matches = runs.globalMatch(content); matches.hasNext(); matches.next()) {
            ++count;
        }
        return count;
    }
    case TextAiUnit::line:
        // Empty text counts as one line, and a trailing line break adds one more.
        return static_cast<int>(content.count(QLatin1Char('\n'))) + 1;
    case TextAiUnit::block:
        break;
    }
    return 1;
}

std::pair<double, double> sequenceRateRange(TextAiUnit unit) {
    // In units per second: 0.25 is one unit every 4 seconds, and 30 is one character about every
    // 33 ms.
    return {0.25, unit == TextAiUnit::char_ ? 30.0 : 8.0};
}

double sequenceRateFromInterval(int intervalMs, TextAiUnit unit) {
    const auto [low, high] = sequenceRateRange(unit);
    // Zero would divide by zero and a negative interval would give a negative rate, so both read
    // as the fastest rate.
    if (intervalMs <= 0) {
        return high;
    }
    // 70 ms gives about 14.3 per second for characters, but for words it is held at 8.
    return clampDouble(1000.0 / intervalMs, low, high);
}

int sequenceIntervalFromRate(double rate) {
    // The limits are wider than the rate range needs: 0.25 gives 4000 ms and 30 gives 33 ms.
    // Clamping before the cast keeps the value within int.
    return static_cast<int>(clampDouble(std::round(1000.0 / rate), 25.0, 10000.0));
}

// The transition may last up to twice the interval, at most 1500 ms: 333 ms allows 25 to 666, and
// from 750 ms upward the top stays at 1500.
std::pair<double, double> sequenceTransitionRange(int intervalMs) {
    // An interval under 13 ms (data made elsewhere) would put the upper bound below the lower one;
    // the range then closes at 25 ms and the slider is shown disabled.
    return {25.0, std::max(25.0, std::min(2.0 * intervalMs, 1500.0))};
}

QString sequenceSummary(int count, TextAiUnit unit, const TextAiPhaseTiming& timing) {
    // The last unit starts after count - 1 intervals and then needs its transition: 3 words at 333
    // and 220 ms take 886 ms, shown as 0.89. The max keeps a count of 0 from subtracting an
    // interval.
    const double seconds =
        (static_cast<double>(std::max(count - 1, 0)) * timing.intervalMs() + timing.transitionMs()) / 1000.0;
    return QString::number(count) + QLatin1Char(' ') + sequenceUnitWord(unit) +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" \u00B7 completes in ") +
           QString::fromStdString(formatFixed(seconds, 2)) +
           QStringLiteral(" sec. A shorter overlay cuts off remaining units.");
}

}  // namespace orvelle
