/*
 * Gives the timeline export its overlay image for one frame index: the frame's state is built
 * synchronously from the renderer's source, and that state decides between the shared blank frame
 * and a drawing whose result arrives later.
 */
#include "export/paint/timeline_overlay_frames.h"

#include <QElapsedTimer>

namespace orvelle {

QFuture<QByteArray> renderTimelineOverlayFrame(TimelineOverlayFrameRenderer& renderer, int64_t frameIndex) {
    QElapsedTimer building;
    building.start();
    TimelineCompositeFrame frame;
    try {
        frame = timelineCompositeFrameAt(renderer.source, frameIndex);
    } catch (...) {
        // A cancel seen while building the state fails this frame's future, like a failed drawing.
        renderer.frameStateTime += std::chrono::nanoseconds(building.nsecsElapsed());
        return QtFuture::makeExceptionalFuture<QByteArray>(std::current_exception());
    }
    renderer.frameStateTime += std::chrono::nanoseconds(building.nsecsElapsed());
    if (frame.layouts.empty()) {
        // QByteArray is implicitly shared, so handing out the blank frame costs a reference and
        // not a copy of its pixels.
        return QtFuture::makeReadyFuture(renderer.blankFrame);
    }
    return renderCompositeOverlayFrame(frame.altitudePoints, renderer.source.settings, std::move(frame.layouts),
                                       renderer.projectId, renderer.region, frame.snapshot, frame.trackPoints,
                                       renderer.services);
}

}  // namespace orvelle
