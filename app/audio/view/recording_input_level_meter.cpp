/*
 * Stacks a caption over a child widget that paints the level segments. The meter owns the two
 * levels, and the child reads them through a reference at paint time, so they must be stored
 * before an update is requested. setLevels asks the painter class whether the picture would differ
 * and updates only the child.
 */
#include "audio/view/recording_input_level_meter.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "audio/paint/recording_input_level_meter_painter.h"
#include "canvas/paint/canvas.h"

namespace orvelle {

// The segments themselves, painted from the meter's current levels.
class RecordingMeterSegments : public QWidget {
public:
    explicit RecordingMeterSegments(RecordingInputLevelMeter& meter) : QWidget(&meter), meter_(meter) {
        setObjectName(QStringLiteral("recording-input-level-segments"));
        setFixedHeight(RecordingInputLevelMeter::kSegmentHeight);
        // Not opaque, so what lies behind shows through the gaps between segments.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Canvas canvas(painter);
        RecordingInputLevelMeterPainter(meter_.level_, meter_.peak_).paint(canvas, QSizeF(size()));
    }

private:
    RecordingInputLevelMeter& meter_;
};

RecordingInputLevelMeter::RecordingInputLevelMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recording-input-level-meter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    caption_ = new QLabel(QStringLiteral("Input level"), this);
    caption_->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 12px;"));
    column->addWidget(caption_);
    segments_ = new RecordingMeterSegments(*this);
    column->addWidget(segments_);
}

void RecordingInputLevelMeter::setLevels(double level, double peak) {
    // Captures the old levels before they are overwritten, for the comparison below.
    const RecordingInputLevelMeterPainter before(level_, peak_);
    level_ = level;
    peak_ = peak;
    // Going from 0.50 to 0.49 lights 12 segments both times, so nothing is repainted though the
    // new values are kept.
    if (RecordingInputLevelMeterPainter(level_, peak_).needsRepaint(before)) {
        segments_->update();
    }
}

}  // namespace orvelle
