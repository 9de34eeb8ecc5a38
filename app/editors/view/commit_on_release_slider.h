#pragma once

#include <functional>
#include <optional>

#include <QLabel>
#include <QSlider>
#include <QWidget>

namespace orvelle {

class ReleaseSliderTrack;

// A labelled continuous slider that reports a value once, when the user lets go (also after a
// single click on the track), so a whole drag is one stored change. The line above it reads
// "label: value text" with the owner's text for the stored value: it does not follow the thumb.
class CommitOnReleaseSlider : public QWidget {
    Q_OBJECT
public:
    // Positions along the track; fine enough that every stored value is within a 1/4000 of the
    // range of a position.
    static constexpr int kSteps = 4000;

    CommitOnReleaseSlider(const QString& label, double value, double min, double max, const QString& valueText,
                          std::function<void(double)> onCommitted, QWidget* parent = nullptr);

    // Shown from the next setValue on.
    void setLabel(const QString& label);
    // A range that follows the data (kept as given; a range whose ends meet disables the slider).
    void setRange(double min, double max);
    // The owner's stored value (kept in min..max) and its text.
    void setValue(double value, const QString& valueText);
    double value() const { return value_; }
    double min() const { return min_; }
    double max() const { return max_; }
    // While a drag is under way: where the thumb is.
    const std::optional<double>& dragValue() const { return dragValue_; }
    QString labelText() const { return line_->text(); }
    QSlider* track() const;

private:
    friend class ReleaseSliderTrack;
    double valueAtPosition(int position) const;
    int positionOf(double value) const;
    void moveDrag(int position);
    void release();

    QString label_;
    double value_ = 0.0;
    double min_;
    double max_;
    std::optional<double> dragValue_;
    std::function<void(double)> onCommitted_;
    QLabel* line_;
    ReleaseSliderTrack* track_;
};

}  // namespace orvelle
