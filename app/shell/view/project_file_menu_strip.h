#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QMenuBar;

namespace orvelle {

class AppMenuState;

// The strip across the top of the studio with its single "File" menu. Each entry only posts a
// request into the menu model; whether a project can be opened or renamed is the workspace's call,
// so every entry is always enabled.
class ProjectFileMenuStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 34;

    explicit ProjectFileMenuStrip(AppMenuState& menu, QWidget* parent = nullptr);

    QMenuBar* menuBar() const { return menuBar_; }
    QMenu* fileMenu() const { return fileMenu_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMenuBar* menuBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
};

}  // namespace orvelle
