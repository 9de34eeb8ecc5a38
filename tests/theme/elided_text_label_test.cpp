#include "theme/view/elided_text_label.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

namespace orvelle::testing {
namespace {

constexpr QChar kEllipsis(0x2026);

// The label keeps the lines it last worked out; each change of what they depend on (the text, the
// width, the font) must show new ones, never the kept.
TEST(ElidedTextLabel, ShowsLinesForItsCurrentTextWidthAndFontWhateverItShowedBefore) {
    const QString longName = QStringLiteral("Thanks for watching until the very end");
    for (const int maxLines : {1, 2}) {
        SCOPED_TRACE(maxLines);
        // A child of a shown window: its resizes reach it at once, as in a pane.
        QWidget window;
        window.resize(800, 200);
        auto& label = *new ElidedTextLabel(longName, maxLines, &window);
        window.show();
        QFont font = label.font();
        font.setPixelSize(12);
        label.setFont(font);
        const int wholeWidth = QFontMetrics(font).horizontalAdvance(longName) + 20;

        label.resize(90, 60);
        EXPECT_TRUE(label.text().endsWith(kEllipsis)) << label.text().toStdString();
        EXPECT_EQ(label.toolTip(), longName);
        EXPECT_EQ(static_cast<int>(label.text().count(QLatin1Char('\n'))), maxLines - 1);

        label.resize(wholeWidth, 60);
        EXPECT_EQ(label.text(), longName) << "wider, it still showed the narrow lines";
        EXPECT_TRUE(label.toolTip().isEmpty());

        label.setFullText(QStringLiteral("Short"));
        EXPECT_EQ(label.text(), QStringLiteral("Short")) << "a new text at the same width showed the old one";

        label.setFullText(longName);
        label.resize(160, 60);
        const QString atTwelve = label.text();
        font.setPixelSize(24);
        label.setFont(font);
        EXPECT_NE(label.text(), atTwelve) << "a larger font at the same width showed the smaller font's lines";
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(label.text().section(QLatin1Char('\n'), -1)), 160 - 2 * label.margin());

        // Heights asked for two widths in turn: each answer is its own width's.
        const int narrow = label.heightForWidth(90);
        const int wide = label.heightForWidth(4 * wholeWidth);
        EXPECT_EQ(label.heightForWidth(90), narrow);
        EXPECT_EQ(wide, QFontMetrics(font).lineSpacing());
        EXPECT_EQ(narrow, maxLines * QFontMetrics(font).lineSpacing());
    }
}

}  // namespace
}  // namespace orvelle::testing
