#include "shell/view/icon_rail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"
#include "state/model/studio_state.h"
#include "support/test_folders.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {
namespace {

TEST(IconRail, HighlightFollowsTheStudioStateAlone) {
    testing::ScopedUserFolders folders;
    HttpClientFactory clients{QString()};
    DesktopAnalytics analytics{clients};
    StudioState studio{analytics};
    IconRail rail(studio);
    rail.resize(IconRail::kWidth, 400);
    rail.show();
    const auto& entries = rail.entries();
    ASSERT_EQ(entries.size(), 4u);
    std::vector<QString> labels;
    for (auto* entry : entries) {
        labels.push_back(entry->text());
    }
    EXPECT_EQ(labels, (std::vector<QString>{"Gauges", "Text", "Transitions", "Audio"}));
    const auto selected = [&] {
        std::vector<bool> flags;
        for (auto* entry : entries) {
            flags.push_back(entry->isSelected());
        }
        return flags;
    };
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, false}));

    // Opened from elsewhere: highlighted without a tap.
    studio.toggleTextPanel();
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(entries[1]->foregroundColor(), QColor(theme::kAccent));

    // A tap only asks the studio state; the highlight comes from its answer.
    QTest::mouseClick(entries[3], Qt::LeftButton);
    EXPECT_EQ(studio.leftPanelId(), std::optional<std::string>("aiAudio"));
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, true}));
    QTest::mouseClick(entries[3], Qt::LeftButton);
    EXPECT_EQ(studio.leftPanelId(), std::nullopt);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, false}));
    QTest::mouseClick(entries[0], Qt::LeftButton);
    EXPECT_EQ(studio.leftPanelId(), std::optional<std::string>("gauges"));
    EXPECT_TRUE(entries[0]->isChecked());
    EXPECT_EQ(entries[0]->accessibleName(), "Gauges");
}

// A click on an entry leaves the keyboard's focus where it was, so Space after opening a pane
// goes to the timeline (play and pause), not to the entry, which would close its pane again.
// Tab still reaches the entries, and there Space is the entry's own.
TEST(IconRail, AClickLeavesTheFocusWhereItWasAndTabStillReachesTheEntries) {
    testing::ScopedUserFolders folders;
    HttpClientFactory clients{QString()};
    DesktopAnalytics analytics{clients};
    StudioState studio{analytics};
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* rail = new IconRail(studio, &window);
    row->addWidget(rail);
    // Stands for the timeline: it takes the focus when clicked, and keys go to it then.
    auto* timeline = new QWidget(&window);
    timeline->setFocusPolicy(Qt::ClickFocus);
    timeline->setMinimumSize(200, 200);
    row->addWidget(timeline);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(timeline, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), timeline);

    const auto& entries = rail->entries();
    QTest::mouseClick(entries[0], Qt::LeftButton);
    EXPECT_EQ(studio.leftPanelId(), std::optional<std::string>("gauges"));
    EXPECT_EQ(QApplication::focusWidget(), timeline) << "the clicked entry took the focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(studio.leftPanelId(), std::optional<std::string>("gauges")) << "Space closed the pane again";

    // From the keyboard alone: Tab onto an entry, Space presses it.
    QWidget* reached = nullptr;
    for (int step = 0; step < 8 && !qobject_cast<RailEntry*>(reached); ++step) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        reached = QApplication::focusWidget();
    }
    auto* entry = qobject_cast<RailEntry*>(reached);
    ASSERT_NE(entry, nullptr) << "Tab never reached an entry of the rail";
    const std::optional<std::string> before = studio.leftPanelId();
    QTest::keyClick(entry, Qt::Key_Space);
    EXPECT_NE(studio.leftPanelId(), before) << "Space on an entry reached with Tab did not press it";
}

// Inside the studio (its palette and style sheet, as the root object sets them) the rail is the
// page's dark colour from top to bottom, not a light strip beside it.
TEST(IconRail, ShowsTheStudioPageBehindItsEntries) {
    testing::ScopedUserFolders folders;
    HttpClientFactory clients{QString()};
    DesktopAnalytics analytics{clients};
    StudioState studio{analytics};
    QWidget page;
    page.setObjectName(QStringLiteral("orvelleDesktopApp"));
    page.setPalette(theme::studioPalette());
    page.setAutoFillBackground(true);
    page.setStyleSheet(theme::studioStyleSheet());
    auto* rail = new IconRail(studio, &page);
    rail->setGeometry(0, 0, IconRail::kWidth, 400);
    page.resize(IconRail::kWidth + 20, 400);
    page.show();
    const QImage shot = page.grab().toImage();
    for (const QPoint at : {QPoint(IconRail::kWidth / 2, 390), QPoint(2, 200), QPoint(IconRail::kWidth / 2, 2)}) {
        EXPECT_EQ(QColor(shot.pixel(at)).name(), QColor(theme::kPageBackground).name()) << at.x() << "," << at.y();
    }
}

}  // namespace
}  // namespace orvelle
