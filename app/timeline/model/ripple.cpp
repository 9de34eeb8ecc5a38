#include "timeline/model/ripple.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "overlays/model/stopwatch_reading.h"
#include "timeline/model/video_clip_edits.h"

namespace orvelle {

namespace {

// A move below this changes nothing.
constexpr double kMoveToleranceMs = 0.5;
// No mapped item is left shorter than this.
constexpr double kMinimumSpanMs = 50.0;
// Below this a stopwatch overlay only moved.
constexpr double kStopwatchToleranceMs = 0.001;

bool barelyMoved(double fromMs, double toMs) {
    return std::abs(toMs - fromMs) < kMoveToleranceMs;
}

// An item over [startMs, endMs) that lies wholly in the stretch the edit left in place maps onto
// itself and keeps its length, so it stays as it is: mapping it would give the same span. An edit
// deep in a long timeline thereby maps only the items from the edit on.
bool keptInPlace(const VideoTimeMap& map, double startMs, double endMs, double shortestMs) {
    return 0.0 <= startMs && startMs < endMs && endMs <= map.unmovedUntilMs() && endMs - startMs >= shortestMs;
}

// The shift of [startMs, endMs) when the edit moved all its footage alike, so it lands shifted
// whole; none otherwise, and for an item at the anchor of a start pulled out over revealed
// footage, which keeps its start instead and is mapped.
std::optional<double> shiftedAlike(const VideoTimeMap& map, double startMs, double endMs,
                                   std::optional<double> anchorExtendAtMs) {
    constexpr double kAnchorToleranceMs = 0.5;
    if (anchorExtendAtMs && std::abs(startMs - *anchorExtendAtMs) < kAnchorToleranceMs) {
        return std::nullopt;
    }
    return map.shiftOver(startMs, endMs);
}

// Where a span shifted alike lands: what `VideoTimeMap::mapSpan` works out for it from its
// pieces, which all share the shift and meet end to end.
MappedSpan spanShiftedBy(double startMs, double endMs, double shiftMs) {
    MappedSpan span;
    span.startMs = std::max(0.0, startMs + shiftMs);
    span.endMs = std::max(endMs + shiftMs, span.startMs);
    span.keptFromMs = startMs;
    span.footageMs = endMs - startMs;
    return span;
}

// How much of the openings the new video clips cover: footage the edit put there.
double videoTimeIn(const std::vector<std::pair<double, double>>& openings, const VideoClipList& videoClips) {
    double coveredMs = 0.0;
    for (const auto& [lo, hi] : openings) {
        std::vector<std::pair<double, double>> covered;
        for (const auto& clip : *videoClips) {
            const double from = std::max(lo, clip->timelineStartMs);
            const double to = std::min(hi, clip->timelineStartMs + clip->durationMs());
            if (from < to) {
                covered.emplace_back(from, to);
            }
        }
        std::sort(covered.begin(), covered.end());
        double reachMs = lo;
        for (const auto& [from, to] : covered) {
            coveredMs += std::max(0.0, to - std::max(from, reachMs));
            reachMs = std::max(reachMs, to);
        }
    }
    return coveredMs;
}

// The list itself when nothing changed.
template <typename Ptr>
SharedList<Ptr> keptOrNew(const SharedList<Ptr>& input, std::vector<Ptr> output, bool changed) {
    return changed ? makeSharedList(std::move(output)) : input;
}

}  // namespace

StopwatchOverlayData::Ptr remapStopwatchMarkers(const StopwatchOverlayData::Ptr& data, const VideoTimeMap& map,
                                                double a, double b, double c, double e) {
    if (!data || data->markers().empty()) {
        return data;
    }
    const double oldLengthMs = std::max(0.0, b - a);
    const std::vector<MappedPiece> pieces = map.piecesIn(a, b);
    double keptLengthMs = 0.0;
    bool sameShift = true;
    for (const MappedPiece& piece : pieces) {
        keptLengthMs += piece.endMs - piece.startMs;
        sameShift = sameShift && std::abs(piece.shiftMs() - (c - a)) < kStopwatchToleranceMs;
    }
    if (e - c == oldLengthMs && sameShift && std::abs(keptLengthMs - oldLengthMs) < kStopwatchToleranceMs) {
        return data;
    }

    std::vector<MappedPiece> inNewOrder = pieces;
    std::stable_sort(inNewOrder.begin(), inNewOrder.end(),
                     [](const MappedPiece& x, const MappedPiece& y) { return x.mappedStartMs < y.mappedStartMs; });
    // By relative time; a later marker for the same time replaces an earlier one, so where two
    // pieces meet the next piece's opening reading wins.
    std::map<double, StopwatchMarker> byTime;
    for (const MappedPiece& piece : inNewOrder) {
        const double d = piece.shiftMs();
        const double l = std::max(c, piece.mappedStartMs);
        const double m = std::min(e, piece.mappedEndMs);
        if (!(l < m)) {
            continue;
        }
        const StopwatchReading opening = stopwatchReadingAt(*data, (l - d) - a);
        byTime[l - c] = {l - c, StopwatchAction::restore, opening.elapsedMs, opening.running};
        for (const StopwatchMarker& marker : data->markers()) {
            const double newTimeMs = a + marker.timeMs + d;
            if (l < newTimeMs && newTimeMs < m) {
                StopwatchMarker moved = marker;
                moved.timeMs = newTimeMs - c;
                byTime[moved.timeMs] = moved;
            }
        }
        const StopwatchReading closing = stopwatchReadingAt(*data, (m - d) - a);
        byTime[m - c] = {m - c, StopwatchAction::restore, closing.elapsedMs, m == e && closing.running};
    }
    std::vector<StopwatchMarker> markers;
    markers.reserve(byTime.size());
    for (const auto& [timeMs, marker] : byTime) {
        markers.push_back(marker);
    }
    return data->copyWith({.markers = std::move(markers)});
}

namespace {

// What a ripple works out: the moved lists as well, or only the cascade.
enum class RippleOutput { listsAndCascade, cascadeOnly };

RippleResult ripple(const VideoClipList& newVideoClips, const AudioClipList& audioClips,
                    const VideoClipList& beforeVideoClips, const GpsStagingClipList& gpsStagingClips,
                    const OverlayClipList& overlayClips, std::optional<double> anchorExtendAtMs, RippleOutput output) {
    const VideoTimeMap map = VideoTimeMap::fromLayouts(newVideoClips, beforeVideoClips);
    const bool lists = output == RippleOutput::listsAndCascade;
    RippleCascade cascade;

    std::vector<OverlayClip::Ptr> overlays;
    overlays.reserve(lists ? overlayClips->size() : 0);
    bool overlaysChanged = false;
    for (const auto& clip : *overlayClips) {
        const double a = clip->timelineStartMs;
        const double b = clip->timelineEndMs;
        if (keptInPlace(map, a, b, kMinimumSpanMs)) {
            if (lists) {
                overlays.push_back(clip);
            }
            continue;
        }
        const std::optional<double> alike = shiftedAlike(map, a, b, anchorExtendAtMs);
        const std::optional<MappedSpan> span =
            alike ? spanShiftedBy(a, b, *alike) : map.mapSpan(a, b, anchorExtendAtMs);
        if (!span || span->endMs - span->startMs < kMinimumSpanMs) {
            cascade.removedOverlayIds.push_back(clip->clipId);
            overlaysChanged = true;
            continue;
        }
        if (span->trimmed) {
            cascade.trimmedOverlayIds.push_back(clip->clipId);
        }
        if (!lists) {
            continue;
        }
        if (!clip->stopwatch && barelyMoved(a, span->startMs) && barelyMoved(b, span->endMs)) {
            overlays.push_back(clip);
            continue;
        }
        OverlayClip::Changes changes{.timelineStartMs = span->startMs, .timelineEndMs = span->endMs};
        changes.stopwatch = remapStopwatchMarkers(clip->stopwatch, map, a, b, span->startMs, span->endMs);
        overlays.push_back(clip->copyWith(changes));
        overlaysChanged = true;
    }

    std::unordered_set<std::string> newVideoIds;
    for (const auto& clip : *newVideoClips) {
        newVideoIds.insert(clip->clipId);
    }
    std::vector<AudioClip::Ptr> audio;
    audio.reserve(lists ? audioClips->size() : 0);
    bool audioChanged = false;
    for (const auto& clip : *audioClips) {
        if (clip->linkedVideoClipId) {
            if (!newVideoIds.contains(*clip->linkedVideoClipId)) {
                cascade.removedAudioClipIds.push_back(clip->id);
                audioChanged = true;
                continue;
            }
            // A linked clip follows its video clip's source frames; one whose video clip is new
            // to this edit has no frames to follow and moves like an unlinked clip.
            if (const auto shift = map.clipShifts().find(*clip->linkedVideoClipId); shift != map.clipShifts().end()) {
                if (!lists) {
                    continue;
                }
                if (shift->second == 0.0) {
                    audio.push_back(clip);
                } else {
                    audio.push_back(
                        clip->copyWith({.timelineStartMs = std::max(0.0, clip->timelineStartMs + shift->second)}));
                    audioChanged = true;
                }
                continue;
            }
        }
        if (keptInPlace(map, clip->timelineStartMs, clip->timelineStartMs + clip->durationMs, 0.0)) {
            if (lists) {
                audio.push_back(clip);
            }
            continue;
        }
        std::optional<double> shiftMs;
        if (const auto alike = map.shiftOver(clip->timelineStartMs, clip->timelineStartMs + clip->durationMs)) {
            // What the first piece of the mapping would give.
            shiftMs = (clip->timelineStartMs + *alike) - clip->timelineStartMs;
        } else if (clip->durationMs > 0.0) {
            const auto pieces = map.piecesIn(clip->timelineStartMs, clip->timelineStartMs + clip->durationMs);
            if (!pieces.empty()) {
                shiftMs = pieces.front().shiftMs();
            }
        }
        if (!shiftMs) {
            cascade.removedAudioClipIds.push_back(clip->id);
            audioChanged = true;
            continue;
        }
        if (!lists) {
            continue;
        }
        const double startMs = std::max(0.0, clip->timelineStartMs + *shiftMs);
        if (barelyMoved(clip->timelineStartMs, startMs)) {
            audio.push_back(clip);
        } else {
            audio.push_back(clip->copyWith({.timelineStartMs = startMs}));
            audioChanged = true;
        }
    }

    std::vector<GpsStagingClip::Ptr> gps;
    gps.reserve(lists ? gpsStagingClips->size() : 0);
    bool gpsChanged = false;
    for (const auto& clip : *gpsStagingClips) {
        const double startMs = clip->timelineStartMs;
        const double endMs = startMs + clip->lengthMs();
        if (keptInPlace(map, startMs, endMs, kMinimumSpanMs)) {
            if (lists) {
                gps.push_back(clip);
            }
            continue;
        }
        const auto span = map.mapSpan(startMs, endMs, anchorExtendAtMs);
        if (!span || span->endMs - span->startMs < kMinimumSpanMs) {
            cascade.removedGpsClipIds.push_back(clip->clipId);
            gpsChanged = true;
            continue;
        }
        if (span->trimmed) {
            cascade.trimmedGpsClipIds.push_back(clip->clipId);
        }
        if (!lists) {
            continue;
        }
        if (barelyMoved(startMs, span->startMs) && barelyMoved(endMs, span->endMs)) {
            gps.push_back(clip);
            continue;
        }
        // One continuous stretch of its source: footage cut from its middle shortens its end, and
        // footage put into its middle lengthens it. Parts kept whole but drawn apart (its tail on
        // an upper clip that stayed while the main track closed up) give it no more of its source
        // than the time it kept and the footage now between them.
        const double headMs = std::max(0.0, span->keptFromMs - startMs);
        const double sourceInMs = clip->sourceInMs + headMs;
        double lengthMs = span->endMs - span->startMs;
        if (!span->openings.empty()) {
            lengthMs = std::min(lengthMs, span->footageMs + videoTimeIn(span->openings, newVideoClips));
        }
        gps.push_back(clip->copyWith(
            {.timelineStartMs = span->startMs, .sourceInMs = sourceInMs, .sourceOutMs = sourceInMs + lengthMs}));
        gpsChanged = true;
    }

    const RippleCascade::Ptr told =
        cascade.isEmpty() ? RippleCascade::empty() : std::make_shared<const RippleCascade>(std::move(cascade));
    if (!lists) {
        return {overlayClips, audioClips, gpsStagingClips, told};
    }
    return {keptOrNew(overlayClips, std::move(overlays), overlaysChanged),
            keptOrNew(audioClips, std::move(audio), audioChanged),
            keptOrNew(gpsStagingClips, std::move(gps), gpsChanged), told};
}

}  // namespace

RippleResult applyRipple(const VideoClipList& newVideoClips, const AudioClipList& audioClips,
                         const VideoClipList& beforeVideoClips, const GpsStagingClipList& gpsStagingClips,
                         const OverlayClipList& overlayClips, std::optional<double> anchorExtendAtMs) {
    return ripple(newVideoClips, audioClips, beforeVideoClips, gpsStagingClips, overlayClips, anchorExtendAtMs,
                  RippleOutput::listsAndCascade);
}

RippleCascade::Ptr rippleCascadeOf(const VideoClipList& newVideoClips, const AudioClipList& audioClips,
                                   const VideoClipList& beforeVideoClips, const GpsStagingClipList& gpsStagingClips,
                                   const OverlayClipList& overlayClips, std::optional<double> anchorExtendAtMs) {
    return ripple(newVideoClips, audioClips, beforeVideoClips, gpsStagingClips, overlayClips, anchorExtendAtMs,
                  RippleOutput::cascadeOnly)
        .cascade;
}

RippleCascade::Ptr rippleCascadeOfDelete(const Timeline& timeline, const std::string& clipId) {
    const auto clip = std::find_if(timeline.videoClips->begin(), timeline.videoClips->end(),
                                   [&clipId](const VideoClip::Ptr& video) { return video->clipId == clipId; });
    if (clip == timeline.videoClips->end()) {
        return RippleCascade::empty();
    }
    return rippleCascadeOf(videoClipsAfterDeleting(timeline.videoClips, **clip), timeline.audioClips,
                           timeline.videoClips, timeline.gpsStagingClips, timeline.overlayClips);
}

}  // namespace orvelle
