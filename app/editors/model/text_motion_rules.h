#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "editors/model/text_clip_editor_sections.h"
#include "text/model/text_overlay_data.h"

namespace orvelle {

// The rules of the text editor's Motion tab: how a classic animation choice is mirrored into an
// animated-text definition, how the loop choice becomes a behavior, and the sequence panel's
// numbers. Pure functions over the stored records.

// The animated-text preset of a classic kind for the in (`slot` animIn) or out phase.
std::string animatedPresetForKind(TextAnimKind kind, AnimSlot slot);
// The unit a classic kind animates by: line for riseByLine, char for typewriter, else block.
TextAiUnit animatedUnitForKind(TextAnimKind kind);
// The fixed-rate timing a unit starts with (a word phase of "wordSwapPopIn" has its own).
TextAiPhaseTiming defaultPhaseTiming(TextAiUnit unit, const std::optional<std::string>& preset);

// The phase for a classic animation, built from the current phase: preset, duration, unit,
// direction and timing follow the animation; stagger, beam, order, seed and falloff stay. Kind none stores one
// "opacity" track "1" (no motion); any other kind keeps the phase's tracks, except that lone track,
// which would otherwise hold the text invisible under the new preset.
TextAiPhase phaseForClassicAnimation(const TextAiPhase& current, const TextAnimSpec& classic, AnimSlot slot);

// The behavior names the loop choices stand for.
const std::vector<std::string>& loopBehaviorNames();
// `behaviors` without the loop behaviors, then the one of `loop` (none adds nothing).
std::vector<TextAiBehavior> behaviorsForLoop(const std::vector<TextAiBehavior>& behaviors, const TextLoopSpec& loop);

// `data` with new classic animations; an animated-text definition follows every changed part.
TextOverlayData::Ptr withClassicAnimations(const TextOverlayData& data, const TextOverlayAnimations::Ptr& animations);
// `data` with the in (animIn) or out duration set, in the classic animation and, only in its duration,
// the definition's phase.
TextOverlayData::Ptr withSlotDuration(const TextOverlayData& data, AnimSlot slot, int durationMs);

// "character", "word", "line", "block".
QString sequenceUnitWord(TextAiUnit unit);
// How many units the content has: non-space code points, runs of non-space characters, lines (an
// empty content counts one line), or 1 for a block.
int sequenceUnitCount(const QString& content, TextAiUnit unit);
// The rate slider's range in units per second: 0.25..30 for characters, 0.25..8 otherwise.
std::pair<double, double> sequenceRateRange(TextAiUnit unit);
// 1000 / intervalMs kept in the range; an interval that cannot divide (0 or less) shows the upper
// bound.
double sequenceRateFromInterval(int intervalMs, TextAiUnit unit);
// round(1000 / rate) kept in 25..10000.
int sequenceIntervalFromRate(double rate);
// The "Pop / reveal speed" range: 25 .. max(25, min(2 × interval, 1500)) ms.
std::pair<double, double> sequenceTransitionRange(int intervalMs);
// "2 words · completes in 0.55 sec. A shorter overlay cuts off remaining units."
QString sequenceSummary(int count, TextAiUnit unit, const TextAiPhaseTiming& timing);

}  // namespace orvelle
