#pragma once

#include <QWidget>

namespace orvelle {

// A grid cell that takes the width the grid gives it and a height of width / `aspect`, and lays
// its one child over the whole of itself.
class FixedRatioCell : public QWidget {
    Q_OBJECT

public:
    FixedRatioCell(QWidget* child, double aspect, QWidget* parent = nullptr);
    // A cell whose child is made afterwards with the cell as its parent (`setChild`): inside a
    // styled window a finished child moved in is restyled with its whole tree a second time.
    FixedRatioCell(double widthToHeight, QWidget* parent);
    void setChild(QWidget* child);

    QWidget* child() const { return child_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_ = nullptr;
    double aspect_;
};

}  // namespace orvelle
