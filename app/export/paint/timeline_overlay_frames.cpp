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
        renderer.frameStateTime += std::chrono::nanoseconds(building.nsecsElapsed());
        throw;
    }
    renderer.frameStateTime += std::chrono::nanoseconds(building.nsecsElapsed());
    if (frame.layouts.empty()) {
        return QtFuture::makeReadyFuture(renderer.blankFrame);
    }
    return renderCompositeOverlayFrame(frame.altitudePoints, renderer.source.settings, std::move(frame.layouts),
                                       renderer.projectId, renderer.region, frame.snapshot, frame.trackPoints,
                                       renderer.services);
}

}  // namespace orvelle
