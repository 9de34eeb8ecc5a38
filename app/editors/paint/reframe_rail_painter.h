#pragma once

#include <QRectF>

#include <optional>

#include "insta360/model/reframe_affordance.h"

class QPainter;

namespace orvelle {

// What the rail's span layer draws from.
struct ReframeRailPaintInputs {
    ReframeSpanList spans = emptySharedList<ReframeSpanState>();
    // The clip's sourceInMs: the source time at the rail's left edge.
    double originMs = 0.0;
    double pxPerMs = 0.0;
    // The rail's width in px (duration × pxPerMs).
    double width = 0.0;
    bool playheadInClip = false;
    // The view is being adjusted or a keyframe dragged: highlights pulse and chevrons stream.
    bool flowOn = false;
    // The flow animation's value, 0..1 over one 1100 ms cycle.
    double flow = 0.0;
};

// The rail's stretches: a pulsing highlight over stretches an edit would change (while the
// playhead is in the clip), a cyan glide line with chevrons over interpolated stretches, and an
// amber band with ticks and a lock badge over held ones. Draws only what meets the exposed
// rectangle, so a rail millions of pixels wide costs what its visible part costs.
class ReframeRailPainter {
public:
    explicit ReframeRailPainter(ReframeRailPaintInputs inputs) : inputs_(std::move(inputs)) {}

    const ReframeRailPaintInputs& inputs() const { return inputs_; }

    // `exposed` in rail coordinates; `height` is the rail's height.
    void paint(QPainter& painter, double height, const QRectF& exposed) const;

    // True when this painter draws differently from `previous`: flow value, flow on, playhead in
    // the clip, the span list (by identity), the scale, the origin or the width changed.
    bool shouldRepaint(const ReframeRailPainter& previous) const;
    // Where this painter draws differently from `previous` when only their spans differ: the
    // stretches that changed (nothing when their values are the same); none when more differs.
    std::optional<QRectF> changedArea(const ReframeRailPainter& previous, double height) const;

    // 0.1 + 0.06 × (0.5 + 0.5 × sin(2π f)); 0.13 at f = 0.
    static double pulseOpacity(double flow);

private:
    ReframeRailPaintInputs inputs_;
};

}  // namespace orvelle
