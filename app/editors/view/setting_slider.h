#pragma once

#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <functional>

namespace orvelle {

// A settings card's slider over min..max in a fixed number of equal steps: a caption line above,
// the track with the value's text at its end. It reports every step the thumb reaches during a
// drag (once per change of step, also when it comes back to a step it passed), so the picture
// follows the thumb. The owner sets the stored value and both texts; while the user holds the
// thumb the shown position stays the user's.
class SettingSlider : public QWidget {
    Q_OBJECT

public:
    SettingSlider(double min, double max, int divisions, std::function<void(double)> onChanged,
                  QWidget* parent = nullptr);

    void setValue(double value);
    // Another range over the same steps (a clip's length bounds its fades); the shown value is
    // set again by the owner.
    void setRange(double min, double max);
    void setCaption(const QString& caption);
    void setValueText(const QString& text);
    // The widest value text the slider will show: its room is kept whatever the value, so the
    // track keeps its length.
    void setWidestValueText(const QString& widest);
    double valueAtStep(int step) const;

    QSlider* track() const { return track_; }
    QLabel* caption() const { return caption_; }
    QLabel* valueLabel() const { return valueLabel_; }

private:
    double min_;
    double max_;
    int divisions_;
    std::function<void(double)> onChanged_;
    QLabel* caption_;
    QSlider* track_;
    QLabel* valueLabel_;
};

}  // namespace orvelle
