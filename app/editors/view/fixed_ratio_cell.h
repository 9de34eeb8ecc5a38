#pragma once

#include <QWidget>

namespace orvelle {

// A grid cell that takes the width the grid gives it and a height of width / `aspect`, and lays
// its one child over the whole of itself.
class FixedRatioCell : public QWidget {
    Q_OBJECT

public:
    FixedRatioCell(QWidget* child, double aspect, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
    double aspect_;
};

}  // namespace orvelle
