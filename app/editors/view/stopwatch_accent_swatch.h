#pragma once

#include <cstdint>

#include <QAbstractButton>

namespace orvelle {

// A round accent colour button of the stopwatch editor, in its own colour, with a check on the
// clip's current accent. Named (tooltip and accessibility label) after the colour.
class StopwatchAccentSwatch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 30;

    StopwatchAccentSwatch(uint32_t argb, const QString& name, QWidget* parent = nullptr);

    uint32_t argb() const { return argb_; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t argb_;
};

}  // namespace orvelle
