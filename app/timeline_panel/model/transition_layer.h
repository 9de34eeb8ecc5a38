#pragma once

#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "timeline/model/timeline_enums.h"
#include "timeline_panel/model/eligible_cuts.h"

// What the timeline draws over its video rows for transitions: a badge on each cut that has a
// transition (with its duration readout while it is dragged), a ramp and a handle at each faded
// clip end, an add affordance at each free cut, and the cut a dragged transition would land on.
// Boxes are in content x and stack y.

namespace orvelle {

class ProjectState;
class TimelineLayout;
class TimelinePanelState;

// A badge narrower than this shows only its icon.
inline constexpr double kTransitionBadgeTextMinWidthPx = 74.0;

struct TransitionBadgeItem {
    std::string transitionId;
    EligibleCut cut;
    TimelineTransitionKind kind = TimelineTransitionKind::crossDissolve;
    QRectF box;
    double durationMs = 0.0;
    double playableMs = 0.0;
    // The clips cannot give the whole duration: amber, with the warning icon.
    bool shortOfMedia = false;
    bool selected = false;
    // 0.45 while it is pulled far enough to be removed, else 1.
    double opacity = 1.0;
    bool showsText = false;
    QString durationText;
    QString tooltip;
};

struct TransitionReadoutItem {
    std::string transitionId;
    QRectF box;
    QString text;
};

struct ClipFadeItem {
    std::string transitionId;
    bool fadeIn = true;
    bool selected = false;
    QRectF ramp;
    QRectF handle;
};

struct CutAffordanceItem {
    EligibleCut cut;
    // "transition-affordance-" + outgoing id + ">" + incoming id.
    QString key;
    QRectF box;
};

struct TransitionLayer {
    std::vector<TransitionBadgeItem> badges;
    std::vector<TransitionReadoutItem> readouts;
    std::vector<ClipFadeItem> fades;
    std::vector<CutAffordanceItem> affordances;
    std::optional<QRectF> dropHighlight;
};

TransitionLayer buildTransitionLayer(const ProjectState& project, const TimelinePanelState& panel,
                                     const TimelineLayout& layout);

// "1 s", "1.5 s" from a second on, else whole milliseconds ("250 ms").
QString transitionDurationText(double durationMs);
// The label and the duration, or, short of media, how much of it plays.
QString transitionBadgeTooltip(TimelineTransitionKind kind, double durationMs, double playableMs, bool shortOfMedia);

}  // namespace orvelle
