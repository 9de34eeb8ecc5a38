#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvelle {
class ProjectState;
}  // namespace orvelle

namespace orvelle::testing {

class HeldTelemetry;

// One overlay as the export lays it on a frame: its id and its box in frame pixels.
struct PlacedOverlay {
    std::string overlayId;
    QRect box;
};

// The overlays of a saved project painted alone, as the timeline export paints them: the project
// file read as the program reads it, the frame's overlay state worked out by the export's own
// frame source (which clips show, where they lie, what time they show) and drawn by the painters
// the export takes, over nothing. What an exported frame should hold where its overlays lie.
class OverlaysPaintedAlone {
public:
    // The project in `projectFile`, exported on a frame of `frame` at `fps` frames a second.
    OverlaysPaintedAlone(const QString& projectFile, QSize frame, int fps);
    ~OverlaysPaintedAlone();
    OverlaysPaintedAlone(const OverlaysPaintedAlone&) = delete;
    OverlaysPaintedAlone& operator=(const OverlaysPaintedAlone&) = delete;

    // Empty when the project could be read and planned; else what went wrong.
    QString failure() const { return failure_; }

    // The overlays of output frame `frameIndex`, in paint order.
    std::vector<PlacedOverlay> placedAt(int64_t frameIndex) const;
    // Those overlays painted into a transparent picture of the frame's size (premultiplied),
    // each moved by `shift` pixels from where the project placed it.
    QImage paintedAt(int64_t frameIndex, QPoint shift = {}) const;

private:
    struct Plan;
    QSize frame_;
    int fps_ = 30;
    QString failure_;
    std::unique_ptr<HeldTelemetry> telemetry_;
    std::unique_ptr<ProjectState> project_;
    std::unique_ptr<Plan> plan_;
};

// `overlay` (premultiplied, the frame's size) laid over `picture` as the export lays it.
QImage laidOver(const QImage& picture, const QImage& overlay);

}  // namespace orvelle::testing
