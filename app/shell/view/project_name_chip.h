#pragma once

#include <QAbstractButton>
#include <QTimer>

#include <functional>

namespace orvelle {

// The workspace header's project name: a folder icon, the name (at most two lines, elided, at
// most 280 wide) and a pencil icon. Hovering for 400 ms shows "Rename project"; a tap runs the
// given action.
class ProjectNameChip : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kMaxNameWidth = 280;
    static constexpr int kTooltipDelayMs = 400;

    ProjectNameChip(const QString& name, std::function<void()> onTap, QWidget* parent = nullptr);

    void setName(const QString& name);
    // The name as drawn, elided to two lines.
    QString shownName() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QTimer tooltipTimer_;
};

}  // namespace orvelle
