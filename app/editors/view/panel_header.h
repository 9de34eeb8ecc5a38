#pragma once

#include <QColor>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "theme/view/panel_icon_button.h"

namespace orvelle {

// The header row of every side pane and right panel: the title taking the free width, the
// panel's own actions in order, then a close button. 48 px high over a faint bottom rule.
class PanelHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    PanelHeader(const QString& title, std::function<void()> onClose, std::vector<QWidget*> actions = {},
                QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QToolButton* close_;
};

// Lays out a side pane or right panel on the studio's dark surface with the settings editors'
// styles: `header` on top, `content` below it in a vertical scrolling area that shows the surface
// through it.
void layOutPanel(QWidget* panel, PanelHeader* header, QWidget* content);

}  // namespace orvelle
