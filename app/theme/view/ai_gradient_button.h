#pragma once

#include <QAbstractButton>
#include <QTimer>

#include <functional>

namespace orvelle {

// A rounded button filled with the AI gradient: the sparkle (a spinner while busy) and the bold
// label in the dark ink. Enabled only with a press action and while not busy; a disabled button
// is drawn at 45 % opacity and ignores presses.
class AiGradientButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double kDisabledOpacity = 0.45;

    AiGradientButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr,
                     double cornerRadius = 8, QMargins padding = QMargins(14, 8, 14, 8));

    void setOnPressed(std::function<void()> onPressed);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateEnabled();

    std::function<void()> onPressed_;
    double cornerRadius_;
    QMargins padding_;
    bool busy_ = false;
    int spinnerAngle_ = 0;
    QTimer spinnerTimer_;
};

}  // namespace orvelle
