#pragma once

#include <QRectF>

#include "timeline_panel/model/transition_layer.h"

class QPainter;

namespace orvelle {

// The icon font glyph of a transition kind's catalogue icon.
char16_t transitionKindGlyph(TimelineTransitionKind kind);

// The transition layer's pieces as the timeline draws them over the video rows.
class TransitionBadgePainter {
public:
    // Width 8 px at each end of a badge: its edges, which drag the duration too.
    static constexpr double kEdgeHandleWidthPx = 8.0;

    // A cut transition: the rounded box (amber border when the clips are short of media), the
    // kind's icon (the warning icon when short) and, when wide enough, the duration.
    void paintBadge(QPainter& painter, const TransitionBadgeItem& badge) const;
    // The duration in seconds above a badge being dragged.
    void paintReadout(QPainter& painter, const TransitionReadoutItem& readout) const;
    // A clip fade: the ramp and its round handle.
    void paintFade(QPainter& painter, const ClipFadeItem& fade) const;
    // The cut a dragged transition would land on.
    void paintDropHighlight(QPainter& painter, const QRectF& box) const;
};

}  // namespace orvelle
