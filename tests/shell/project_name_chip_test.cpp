#include "shell/view/project_name_chip.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>
#include <QToolTip>

#include "support/event_loop.h"

namespace orvelle {
namespace {

TEST(ProjectNameChip, ShowsTheNameAsPlainTextInTwoLinesAtMostAndRunsItsAction) {
    int taps = 0;
    const QString longName = QStringLiteral("<b>Ridge</b> ") + QString(QStringLiteral("descent ")).repeated(40);
    ProjectNameChip chip(longName, [&] { ++taps; });
    chip.resize(chip.sizeHint());
    chip.show();
    const QStringList lines = chip.shownName().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<b>Ridge</b>"))) << "markup is shown as written";
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(chip.font().bold());
    EXPECT_EQ(chip.font().pixelSize(), 13);
    const QFontMetrics metrics(chip.font());
    for (const auto& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), ProjectNameChip::kMaxNameWidth);
    }
    EXPECT_EQ(ProjectNameChip(QStringLiteral("Trip"), {}).shownName(), QStringLiteral("Trip"));

    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace orvelle
