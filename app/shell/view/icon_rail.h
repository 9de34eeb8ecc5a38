#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QScrollArea>
#include <QVariantAnimation>

#include <functional>
#include <string>
#include <vector>

namespace orvelle {

class StudioState;

// One tile of the icon rail: the icon above the label. Selected (accent colours, tinted
// background, left bar), else hovered (light grey, faint white background), else idle (dim
// grey). Its selected state mirrors the studio state; a tap only calls the action.
class RailEntry : public QAbstractButton {
    Q_OBJECT

public:
    RailEntry(char16_t icon, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    bool isHovered() const { return hovered_; }
    QColor foregroundColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The check state follows the studio state, never a click.
    void nextCheckState() override {}

private:
    QColor targetBackground() const;
    void animateBackground();

    char16_t icon_;
    bool hovered_ = false;
    QColor background_;
    QVariantAnimation backgroundAnimation_;
};

// The column of the four left-pane entries at the left edge of the studio, with a one-pixel
// divider on its right. Rebuilds its highlight whenever the studio state notifies.
class IconRail : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kWidth = 76;

    explicit IconRail(StudioState& studio, QWidget* parent = nullptr);

    const std::vector<RailEntry*>& entries() const { return entries_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    StudioState& studio_;
    std::vector<std::pair<std::string, RailEntry*>> panelEntries_;
    std::vector<RailEntry*> entries_;
};

}  // namespace orvelle
