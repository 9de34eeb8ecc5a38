#pragma once

#include <QWidget>

class QLabel;

namespace orvelle {

// The Record panel's input level: the caption "Input level" over a 14 px row of 24 segments
// (RecordingInputLevelMeterPainter). A new level repaints the row only when it lights another
// segment or moves the peak mark; nothing else in the panel repaints for it. UI thread.
class RecordingInputLevelMeter : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSegmentHeight = 14;

    explicit RecordingInputLevelMeter(QWidget* parent = nullptr);

    void setLevels(double level, double peak);
    double level() const { return level_; }
    double peak() const { return peak_; }
    // The row of segments, a widget of its own so a level repaints only it.
    QWidget* segments() const { return segments_; }

private:
    friend class RecordingMeterSegments;

    QLabel* caption_;
    QWidget* segments_;
    double level_ = 0.0;
    double peak_ = 0.0;
};

}  // namespace orvelle
