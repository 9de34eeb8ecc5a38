/*
 * Builds chips from very long names, checks that the shown text is two elided lines within the
 * width limit, and clicks each one to see its callback run.
 */
#include "shell/view/project_name_chip.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>
#include <QToolTip>

#include "support/event_loop.h"

namespace orvelle {
namespace {

// Each long name must overflow two lines, so the line count is exact and the second line ends in
// an ellipsis.
TEST(ProjectNameChip, ShowsTheNameAsPlainTextInTwoLinesAtMostAndRunsItsAction) {
    struct Case {
        const char* what;
        QString name;
        QString firstLineStart;
    };
    const Case cases[] = {
        {"words", QStringLiteral("<b>Ridge</b> ") + QString(QStringLiteral("descent ")).repeated(40),
         QStringLiteral("<b>Ridge</b>")},
        // One word wider than the chip: broken anywhere, never one line past its width.
        {"no spaces", QString(QStringLiteral("x")).repeated(240), QStringLiteral("xxxx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int taps = 0;
        ProjectNameChip chip(c.name, [&] { ++taps; });
        chip.resize(chip.sizeHint());
        chip.show();
        const QStringList lines = chip.shownName().split(QLatin1Char('\n'));
        // An assert, because lines[1] is read below.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(c.firstLineStart)) << "markup is shown as written";
        EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
        EXPECT_TRUE(chip.font().bold());
        EXPECT_EQ(chip.font().pixelSize(), 13);
        const QFontMetrics metrics(chip.font());
        for (const auto& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), ProjectNameChip::kMaxNameWidth) << line.toStdString();
        }
        // The hint may pass the text limit by at most 2 * 30 = 60 pixels.
        EXPECT_LE(chip.sizeHint().width(), ProjectNameChip::kMaxNameWidth + 2 * (8 + 16 + 6));

        QTest::mouseClick(&chip, Qt::LeftButton);
        EXPECT_EQ(taps, 1);
    }
    // A name that fits gains neither line break nor ellipsis; the empty callback is never clicked.
    EXPECT_EQ(ProjectNameChip(QStringLiteral("Trip"), {}).shownName(), QStringLiteral("Trip"));
}

}  // namespace
}  // namespace orvelle
