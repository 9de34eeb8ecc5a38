/*
 * Turns the timeline's transitions into boxes and texts ready to paint. buildTransitionLayer first
 * indexes the transitions that join two clips, then walks the eligible cuts: a cut found in the
 * index becomes a badge, and a free one may become an add affordance. A second pass places the
 * fades, which hang on one end of one clip and so are not looked up by cut. Badges and fades both
 * take their duration from the panel's effective value, so a badge's width, text and media check
 * agree with each other. The layout must already hold a timeline.
 */
#include "timeline_panel/model/transition_layer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "state/model/project_state.h"
#include "timeline/model/transition_catalog.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

namespace {
// Gap below the row's top, shared by badges, fade ramps, fade handles, affordances and the drop
// highlight so that they line up.
constexpr double kBadgeInsetPx = 3.0;
constexpr double kBadgeHeightPx = 66.0;
constexpr double kBadgeMinWidthPx = 30.0;
// Vertical pull, up or down, that has to be exceeded before a badge fades; at exactly 26 px it is
// still opaque.
constexpr double kRemovePullPx = 26.0;
constexpr double kReadoutWidthPx = 68.0;
constexpr double kReadoutHeightPx = 18.0;
constexpr double kReadoutLiftPx = 17.0;
constexpr double kFadeRampMinWidthPx = 10.0;
constexpr double kFadeHandleSizePx = 18.0;
constexpr double kAffordanceSizePx = 22.0;
constexpr double kDropHighlightWidthPx = 70.0;

// A cut by its clips' ids, read in place from the timeline it is built from.
using CutIds = std::pair<std::string_view, std::string_view>;

// "transition-affordance-" + outgoing id + ">" + incoming id, made in one piece: a large edit
// names a thousand cuts at each layout.
QString affordanceKey(const std::string& outgoing, const std::string& incoming) {
    static constexpr std::string_view kPrefix = "transition-affordance-";
    std::string key;
    key.reserve(kPrefix.size() + outgoing.size() + 1 + incoming.size());
    key.append(kPrefix).append(outgoing).append(1, '>').append(incoming);
    return QString::fromStdString(key);
}
}  // namespace

QString transitionDurationText(double durationMs) {
    if (durationMs >= 1000.0) {
        const double seconds = durationMs / 1000.0;
        // Whole seconds drop the decimal: 2000 ms gives "2 s", while 1500 ms gives "1.5 s".
        return seconds == std::floor(seconds) ? QStringLiteral("%1 s").arg(seconds, 0, 'f', 0)
                                              : QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
    }
    return QStringLiteral("%1 ms").arg(std::llround(durationMs));
}

QString transitionBadgeTooltip(TimelineTransitionKind kind, double durationMs, double playableMs, bool shortOfMedia) {
    const QString label = QString::fromUtf8(transitionCatalogEntryFor(kind).label);
    if (shortOfMedia) {
        // Both figures stay in milliseconds, even from a second on, so that they can be compared
        // directly.
        return QStringLiteral("%1 — not enough trailing media: playing %2 ms of %3 ms")
            .arg(label)
            .arg(std::llround(playableMs))
            .arg(std::llround(durationMs));
    }
    return QStringLiteral("%1 · %2").arg(label, transitionDurationText(durationMs));
}

TransitionLayer buildTransitionLayer(const ProjectState& project, const TimelinePanelState& panel,
                                     const TimelineLayout& layout) {
    TransitionLayer layer;
    const Timeline& timeline = *layout.timeline();
    const double pxPerMs = layout.pxPerMs();
    // The keys are views into strings owned by the timeline's transitions, so the timeline must
    // stay unchanged while this map is in use.
    std::map<CutIds, TimelineTransition::Ptr> byCut;
    for (const auto& transition : *timeline.transitions) {
        if (isClipFadeKind(transition->kind) || !transition->outgoingClipId || !transition->incomingClipId) continue;
        // emplace keeps the entry already there: if two transitions name the same cut, the earlier
        // one in the list gets the badge.
        byCut.emplace(CutIds(*transition->outgoingClipId, *transition->incomingClipId), transition);
    }
    const auto& selected = project.selectedTransitionId();
    // Only cuts listed here are looked up, so a transition whose two clips do not form an eligible
    // cut draws no badge.
    for (const EligibleCut& cut : eligibleCuts(timeline)) {
        const double rowTop = layout.videoRowTop(cut.outgoing->trackIndex);
        const double cutX = layout.xForMs(cut.cutMs());
        const auto found = byCut.find(CutIds(cut.outgoing->clipId, cut.incoming->clipId));
        if (found == byCut.end()) {
            // A cut between clips merged into a run is not drawn: it offers no plus either
            // (zoomed out, a plus at every few pixels would only be thousands of widgets).
            const bool drawn = !clipBoxInRunAt(cut.outgoing->durationMs() * pxPerMs, kVideoClipMinWidthPx) &&
                               !clipBoxInRunAt(cut.incoming->durationMs() * pxPerMs, kVideoClipMinWidthPx);
            // While the split tool is active no affordances are offered, but existing badges are
            // still built.
            if (drawn && !panel.splitToolActive()) {
                layer.affordances.push_back({cut, affordanceKey(cut.outgoing->clipId, cut.incoming->clipId),
                                             QRectF(cutX - kAffordanceSizePx / 2.0, rowTop + kBadgeInsetPx,
                                                    kAffordanceSizePx, kAffordanceSizePx)});
            }
            continue;
        }
        const TimelineTransition& transition = *found->second;
        TransitionBadgeItem badge;
        badge.transitionId = transition.transitionId;
        badge.cut = cut;
        badge.kind = transition.kind;
        badge.durationMs = panel.effectiveTransitionDurationMs(transition);
        // The badge spans the transition's length at the current zoom, centred on the cut: 500 ms
        // at 0.1 px per ms is 50 px, 25 on each side. At 200 ms it would be 20 px, so the 30 px
        // minimum applies and the box is wider than the time it stands for.
        const double width = std::max(kBadgeMinWidthPx, badge.durationMs * pxPerMs);
        badge.box = QRectF(cutX - width / 2.0, rowTop + kBadgeInsetPx, width, kBadgeHeightPx);
        badge.playableMs = TimelinePanelState::playableTransitionMs(cut, badge.durationMs);
        // The 1 ms margin keeps rounding differences from raising the warning: 500 ms wanted with
        // 499.5 playable passes, with 498 it counts as short.
        badge.shortOfMedia = badge.durationMs > badge.playableMs + 1.0;
        badge.selected = selected == transition.transitionId;
        badge.opacity = panel.transitionRemoveDragId() == transition.transitionId &&
                                std::abs(panel.transitionRemoveDragDy()) > kRemovePullPx
                            ? 0.45
                            : 1.0;
        badge.showsText = width >= kTransitionBadgeTextMinWidthPx;
        badge.durationText = transitionDurationText(badge.durationMs);
        badge.tooltip = transitionBadgeTooltip(transition.kind, badge.durationMs, badge.playableMs, badge.shortOfMedia);
        // Either state is enough for a readout: a duration drag held by the panel, or a preview
        // held by the project.
        const bool dragged = panel.transitionDurationDragId() == transition.transitionId ||
                             project.transitionPreviewId() == transition.transitionId;
        if (dragged) {
            // The readout sits above the row; for a row less than 17 px from the top it is held at
            // 0 instead of going negative. Two decimals show finer steps than the badge's own
            // text.
            layer.readouts.push_back({transition.transitionId,
                                      QRectF(cutX - kReadoutWidthPx / 2.0, std::max(0.0, rowTop - kReadoutLiftPx),
                                             kReadoutWidthPx, kReadoutHeightPx),
                                      QStringLiteral("%1 s").arg(badge.durationMs / 1000.0, 0, 'f', 2)});
        }
        layer.badges.push_back(std::move(badge));
    }

    for (const auto& transition : *timeline.transitions) {
        if (!isClipFadeKind(transition->kind)) continue;
        const bool fadeIn = transition->kind == TimelineTransitionKind::fadeIn;
        // A fade in belongs to the clip it leads into, a fade out to the clip it ends, so just
        // that one id is needed.
        const std::optional<std::string>& clipId = fadeIn ? transition->incomingClipId : transition->outgoingClipId;
        if (!clipId) continue;
        const auto clip = std::find_if(timeline.videoClips->begin(), timeline.videoClips->end(),
                                       [&](const VideoClip::Ptr& video) { return video->clipId == *clipId; });
        // A fade naming a clip that is not among the video clips is skipped.
        if (clip == timeline.videoClips->end()) continue;
        const double durationMs = panel.effectiveTransitionDurationMs(*transition);
        const double clipDurationMs = (*clip)->durationMs();
        // A ramp covers at most half its clip, so a fade in and a fade out on one clip do not
        // overlap: a 2000 ms fade on a 3000 ms clip at 0.1 px per ms is cut from 200 to 150 px.
        // The 10 px minimum is applied last and wins on clips narrower than 20 px.
        const double width =
            std::max(kFadeRampMinWidthPx, std::min(durationMs * pxPerMs, clipDurationMs * pxPerMs / 2.0));
        const double rowTop = layout.videoRowTop((*clip)->trackIndex);
        // A fade in grows rightwards from the clip's start; a fade out is set back by its width so
        // that it finishes at the clip's end.
        const double x = fadeIn ? layout.xForMs((*clip)->timelineStartMs)
                                : layout.xForMs((*clip)->timelineStartMs + clipDurationMs) - width;
        ClipFadeItem fade{.transitionId = transition->transitionId,
                          .fadeIn = fadeIn,
                          .selected = selected == transition->transitionId,
                          .ramp = QRectF(x, rowTop + kBadgeInsetPx, width, kBadgeHeightPx)};
        // The handle is centred on the ramp's inner edge, the one that moves with the duration:
        // the right edge for a fade in, the left for a fade out.
        const double handleX = fadeIn ? x + width - kFadeHandleSizePx / 2.0 : x - kFadeHandleSizePx / 2.0;
        fade.handle = QRectF(handleX, rowTop + kBadgeInsetPx, kFadeHandleSizePx, kFadeHandleSizePx);
        layer.fades.push_back(fade);
    }

    if (const auto& drop = panel.transitionDropCut()) {
        // The highlight has a fixed width, independent of zoom and of any duration, and is centred
        // on the cut.
        const double cutX = layout.xForMs(drop->cutMs());
        layer.dropHighlight =
            QRectF(cutX - kDropHighlightWidthPx / 2.0, layout.videoRowTop(drop->outgoing->trackIndex) + kBadgeInsetPx,
                   kDropHighlightWidthPx, kBadgeHeightPx);
    }
    return layer;
}

}  // namespace orvelle
