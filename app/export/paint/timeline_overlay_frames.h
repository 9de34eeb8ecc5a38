#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <chrono>
#include <cstdint>

#include "export/model/timeline_composite_frames.h"
#include "export/paint/composite_overlay_frame.h"

namespace orvelle {

// What the timeline export's frame renderer keeps for the whole export: where its frame states
// come from, the overlay region, the blank frame every frame without overlays shares, and the
// time spent building frame states (all attempts together).
struct TimelineOverlayFrameRenderer {
    TimelineCompositeFrameSource source;
    OverlayRegion region;
    // All zero, region width x height x 4 bytes.
    QByteArray blankFrame;
    QString projectId;
    CompositeOverlayServices services;
    std::chrono::nanoseconds frameStateTime{0};
};

// Overlay frame `frameIndex` of the export: its state built at once (timed into frameStateTime),
// then the blank frame when nothing shows, else the drawn frame (renderCompositeOverlayFrame).
// UI thread; the drawing itself runs on workers. A failure of the state (the cancel check) fails
// the future.
QFuture<QByteArray> renderTimelineOverlayFrame(TimelineOverlayFrameRenderer& renderer, int64_t frameIndex);

}  // namespace orvelle
