#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "theme/view/panel_icon_button.h"

namespace orvelle {

// The header row of every side pane and right panel: the title taking the free width, the
// panel's own actions in order, then a close button. 48 px high over a faint bottom rule, laid at
// the panel's top edge across its whole width, so that the titles of the panes line up as one
// pane replaces another.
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

}  // namespace orvelle
