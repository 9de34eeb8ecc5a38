#pragma once

#include <QLabel>
#include <QSlider>
#include <QWidget>

namespace orvelle {

// One row of the reframe controls: a fixed-width label, a continuous slider over min..max and the
// stored value's text at the right. The thumb shows the stored value clamped to the range; the
// text shows the stored value itself. Rows are updated in place: while the user holds the thumb
// an update leaves it where the user has it, so the drag (and its edit transaction) carries on
// through the rebuilds that every step causes.
class ReframeSliderRow : public QWidget {
    Q_OBJECT

public:
    // Positions along the track: fine enough to be continuous for every range the rows use.
    static constexpr int kPositions = 10000;

    ReframeSliderRow(const QString& label, double min, double max, QWidget* parent = nullptr);

    void setStoredValue(double value, const QString& valueText);
    double valueAtPosition(int position) const;
    int positionOf(double value) const;
    // The value a position of the thumb reports: during a drag, a thumb back on the pixel where
    // it was taken gives the stored value as it was, so a drag back to its start changes nothing
    // (a pixel spans many positions, and the way back rarely lands on the same one).
    double reportedValueAt(int position) const;

    QLabel* label() const { return label_; }
    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return valueLabel_; }

signals:
    // Every change the user makes: drag steps, keys, the wheel, a click on the track.
    void valueEdited(double value);
    // The user took and let go of the thumb.
    void dragStarted();
    void dragEnded();

private:
    // Positions of the track per pixel of its span.
    double positionsPerPixel() const;

    double min_;
    double max_;
    double storedValue_ = 0.0;
    int pressPosition_ = 0;
    double pressValue_ = 0.0;
    QLabel* label_;
    QSlider* slider_;
    QLabel* valueLabel_;
};

}  // namespace orvelle
