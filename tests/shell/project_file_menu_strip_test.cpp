/*
 * Checks the strip that shows the project's File menu, with real mouse clicks on shown windows. A
 * chosen entry becomes a pending action in the menu state, which the tests count through its
 * signal and then take. Inside a main window the strip also borrows the menus of the window's own
 * bar, and the last test follows them there and back. Menus open, close and move through the event
 * loop, hence the many waits.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include "shell/view/project_file_menu_strip.h"
#include "state/model/app_menu_state.h"
#include "support/event_loop.h"

using namespace orvelle;
using orvelle::testing::waitUntil;

TEST(ProjectFileMenuStrip, FileMenuHoldsTheProjectEntriesInOrder) {
    AppMenuState menu;
    ProjectFileMenuStrip strip(menu);
    EXPECT_EQ(strip.height(), 34);
    ASSERT_EQ(strip.menuBar()->actions().size(), 1);
    EXPECT_EQ(strip.menuBar()->actions()[0]->text(), "File");

    QStringList entries;
    for (QAction* action : strip.fileMenu()->actions()) {
        // The separator is written as dashes so that its place among the entries is compared too.
        entries << (action->isSeparator() ? QStringLiteral("---") : action->text());
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->isSeparator() || !action->icon().isNull()) << action->text().toStdString();
    }
    EXPECT_EQ(entries, QStringList({"New Project", "Open Project...", "---", "Rename Project..."}));
}

TEST(ProjectFileMenuStrip, ChoosingAnEntryWithTheMousePostsItsRequest) {
    AppMenuState menu;
    ProjectFileMenuStrip strip(menu);
    strip.resize(400, ProjectFileMenuStrip::kHeight);
    strip.show();
    // The clicks below are aimed with actionGeometry, so the strip has to be on screen and laid
    // out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QSignalSpy notifications(&menu, &AppMenuState::changed);

    const struct {
        const char* entry;
        AppMenuAction action;
    } cases[] = {{"Rename Project...", AppMenuAction::renameProject},
                 {"New Project", AppMenuAction::newProject},
                 {"Open Project...", AppMenuAction::openProject},
                 {"Open Project...", AppMenuAction::openProject}};
    int expectedNotifications = 0;
    for (const auto& c : cases) {
        QMenuBar* bar = strip.menuBar();
        // Outside a main window "File" is the only title in the bar, so it is action 0.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions()[0]).center());
        QMenu* file = strip.fileMenu();
        ASSERT_TRUE(waitUntil([&] { return file->isVisible(); })) << c.entry;
        QAction* target = nullptr;
        for (QAction* action : file->actions()) {
            if (action->text() == c.entry) {
                target = action;
            }
        }
        // Stops here when no entry has the text, before the null pointer is used to find a place
        // to click.
        ASSERT_TRUE(target);
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(target).center());
        // Waits for exactly one more notification than before, so an entry that posted nothing
        // fails in its own round.
        ASSERT_TRUE(waitUntil([&] { return notifications.count() == expectedNotifications + 1; })) << c.entry;
        ++expectedNotifications;
        EXPECT_EQ(menu.takePendingAction(), c.action) << c.entry;
        // The next round clicks the title to open the menu, so it must have closed first; a click
        // on the title of an open menu would close it.
        ASSERT_TRUE(waitUntil([&] { return !file->isVisible(); }));
    }
}

// In a main window with its own menu bar, the window shows one menu row: the strip carries the
// window's menus in front of "File" while shown and gives them back when hidden or gone.
TEST(ProjectFileMenuStrip, InAMainWindowTheWindowsMenusJoinTheStripsRow) {
    AppMenuState menu;
    QMainWindow window;
    window.resize(600, 300);
    QMenu* windowMenu = window.menuBar()->addMenu(QStringLiteral("Orvelle"));
    QAction* command = windowMenu->addAction(QStringLiteral("Check for Updates..."));
    auto* page = new QWidget(&window);
    auto* column = new QVBoxLayout(page);
    // Without the layout's usual margins the strip can reach the window's top edge, and the
    // stretch below it takes the spare height. The check for y 0 further down depends on this.
    column->setContentsMargins(0, 0, 0, 0);
    auto* strip = new ProjectFileMenuStrip(menu, page);
    column->addWidget(strip);
    column->addStretch(1);
    window.setCentralWidget(page);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto titles = [&] {
        QStringList shown;
        for (QAction* action : strip->menuBar()->actions()) shown << action->text();
        return shown;
    };
    EXPECT_EQ(titles(), QStringList({"Orvelle", "File"}));
    EXPECT_FALSE(window.menuBar()->isVisible());
    EXPECT_TRUE(window.menuBar()->actions().isEmpty()) << "a menu in two bars at once";
    // The position is measured in the window's coordinates and becomes 0 only when the window's
    // own bar no longer takes up a row.
    ASSERT_TRUE(waitUntil([&] { return strip->mapTo(&window, QPoint(0, 0)).y() == 0; }))
        << "the strip is not the window's first row";
    // A menu stands in a bar as its menuAction, so both places are asked of the strip's bar. Equal
    // tops, and one right edge before the other's left, show a single row with the window's menu
    // in front.
    const QRect orvelle = strip->menuBar()->actionGeometry(windowMenu->menuAction());
    const QRect file = strip->menuBar()->actionGeometry(strip->fileMenu()->menuAction());
    EXPECT_EQ(orvelle.top(), file.top());
    EXPECT_LT(orvelle.right(), file.left());

    // The window's command still runs from its place in the strip.
    QSignalSpy triggered(command, &QAction::triggered);
    QTest::mouseClick(strip->menuBar(), Qt::LeftButton, {}, orvelle.center());
    ASSERT_TRUE(waitUntil([&] { return windowMenu->isVisible(); }));
    QTest::mouseClick(windowMenu, Qt::LeftButton, {}, windowMenu->actionGeometry(command).center());
    ASSERT_TRUE(waitUntil([&] { return triggered.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !windowMenu->isVisible(); }));

    struct Row {
        const char* name;
        std::function<void()> act;
    };
    // The order matters: the second row deletes the strip, after which nothing is left to take the
    // menus again. The strip leaves its parent when deleted, so the page does not delete it twice.
    const std::vector<Row> rows = {
        {"the strip's page hidden", [&] { page->hide(); }},
        {"the strip gone", [&] { delete strip; }},
    };
    for (const Row& row : rows) {
        // Undoes the hiding from the row before, and the assertion then shows that the strip has
        // taken the menus back. In the first round the page is already visible.
        page->show();
        ASSERT_FALSE(window.menuBar()->isVisible()) << row.name;
        row.act();
        EXPECT_TRUE(window.menuBar()->isVisible()) << row.name;
        // The window gets back exactly its own menu, and "File" does not come along with it.
        EXPECT_EQ(window.menuBar()->actions(), QList<QAction*>({windowMenu->menuAction()})) << row.name;
    }
}
