#pragma once

#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>

class QPainter;

namespace orvelle {

class TimelineLayout;

// The track stack behind and under the interaction layers: a rounded band per row (main video
// row, other video rows, shown and hidden overlay rows, the GPS row, audio rows) and the clips as
// plain boxes. Coordinates are content x and stack y; only what meets `visible` is painted, the
// clips of a row found by bisecting its start-sorted list.
class TimelineStackPainter {
public:
    struct Rows {
        // Whether the project shows an overlay track; hidden rows get a darker band.
        std::function<bool(int64_t trackIndex)> overlayTrackVisible;
        // The row a file drop would create, lit up.
        std::optional<int64_t> fileDropCreateTrack;
    };

    TimelineStackPainter(const TimelineLayout& layout, Rows rows) : layout_(layout), rows_(std::move(rows)) {}

    void paint(QPainter& painter, const QRectF& visible) const;

private:
    void paintBands(QPainter& painter, const QRectF& visible) const;
    void paintClips(QPainter& painter, const QRectF& visible) const;

    const TimelineLayout& layout_;
    Rows rows_;
};

}  // namespace orvelle
