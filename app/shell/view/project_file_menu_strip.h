#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;
class QMenuBar;

namespace orvelle {

class AppMenuState;

// The strip across the top of the studio with its single "File" menu. Each entry only posts a
// request into the menu model; whether a project can be opened or renamed is the workspace's call,
// so every entry is always enabled.
//
// Hosted in a main window that has a menu bar of its own (the program's "Orvelle" menu), the strip
// takes that bar's menus in front of "File" while it is shown and hides the bar, so the window has
// one menu row; hidden or gone, it gives them back.
class ProjectFileMenuStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 34;

    explicit ProjectFileMenuStrip(AppMenuState& menu, QWidget* parent = nullptr);
    ~ProjectFileMenuStrip() override;

    QMenuBar* menuBar() const { return menuBar_; }
    QMenu* fileMenu() const { return fileMenu_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void takeWindowMenus();
    void returnWindowMenus();

    QPointer<QMenuBar> windowBar_;  // the host window's bar while its menus are here
    QList<QPointer<QAction>> windowMenus_;
    QMenuBar* menuBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
};

}  // namespace orvelle
