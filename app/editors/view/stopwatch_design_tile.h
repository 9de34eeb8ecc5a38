#pragma once

#include <QAbstractButton>

#include "overlays/model/stopwatch_overlay_data.h"

namespace orvelle {

class PainterLayer;

// One design choice of the stopwatch editor: a 76 × 62 px thumbnail of the stopwatch in that
// design (the clip's precision, accent and background, 24.8 s running), the design's title and a
// check mark when it is the clip's design. A checked button, so the selected tile is outlined and
// announced as checked.
class StopwatchDesignTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kThumbnailWidth = 76;
    static constexpr int kThumbnailHeight = 62;

    StopwatchDesignTile(StopwatchDesign design, QWidget* parent = nullptr);

    StopwatchDesign design() const { return design_; }
    // The clip's current data: the thumbnail follows its look; the tile is checked when its design
    // is the data's.
    void showData(const StopwatchOverlayData& data);
    PainterLayer* thumbnail() const { return thumbnail_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StopwatchDesign design_;
    PainterLayer* thumbnail_;
    StopwatchOverlayData::Ptr shown_;
};

}  // namespace orvelle
