#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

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
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions()[0]).center());
        QMenu* file = strip.fileMenu();
        ASSERT_TRUE(waitUntil([&] { return file->isVisible(); })) << c.entry;
        QAction* target = nullptr;
        for (QAction* action : file->actions()) {
            if (action->text() == c.entry) {
                target = action;
            }
        }
        ASSERT_TRUE(target);
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(target).center());
        ASSERT_TRUE(waitUntil([&] { return notifications.count() == expectedNotifications + 1; })) << c.entry;
        ++expectedNotifications;
        EXPECT_EQ(menu.takePendingAction(), c.action) << c.entry;
        ASSERT_TRUE(waitUntil([&] { return !file->isVisible(); }));
    }
}
