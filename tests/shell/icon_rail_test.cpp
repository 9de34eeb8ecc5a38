#include "shell/view/icon_rail.h"

#include <gtest/gtest.h>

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
