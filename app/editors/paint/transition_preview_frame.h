#pragma once

#include <QSizeF>

#include "editors/paint/transition_scene_painters.h"
#include "timeline/model/timeline_enums.h"

class QPainter;

namespace orvelle {

// One moment of a transition between the hills (outgoing) and the beach (incoming) scene:
// opacities, offsets or a revealed strip by kind, at progress 0 (all hills) to 1 (all beach).
class TransitionPreviewFrame {
public:
    TransitionPreviewFrame(TimelineTransitionKind kind, double progress, QSizeF size)
        : kind_(kind), progress_(progress), size_(size) {}

    // Composes the two scenes, taken from `pictures` at this frame's size, over the frame.
    void paint(QPainter& painter, TransitionScenePictures& pictures) const;

private:
    TimelineTransitionKind kind_;
    double progress_;
    QSizeF size_;
};

}  // namespace orvelle
