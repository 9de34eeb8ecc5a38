#pragma once

#include <QRectF>

class QPainter;

namespace orvelle {

// The ramp over a faded clip end: the part the fade darkens as a black triangle at 0.45, and the
// ramp line across the box (cyan, 1.8 px when the fade is selected; white at 0.5, 1.2 px else).
class FadeRampPainter {
public:
    // atStart: a fade in at the clip's start (the line rises left to right); else a fade out.
    FadeRampPainter(bool atStart, bool selected) : atStart_(atStart), selected_(selected) {}
    void paint(QPainter& painter, const QRectF& box) const;

private:
    bool atStart_;
    bool selected_;
};

}  // namespace orvelle
