#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace orvelle {

// A small turning arc that says "working". Its timer runs only while the spinner is shown, so a
// hidden or deleted one costs nothing.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStepMs = 50;
    static constexpr int kStepDegrees = 30;

    explicit BusySpinner(int diameter, QColor colour, QWidget* parent = nullptr);

    int angle() const { return angle_; }
    bool isTurning() const { return timer_.isActive(); }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor colour_;
    int angle_ = 0;
    QTimer timer_;
};

}  // namespace orvelle
