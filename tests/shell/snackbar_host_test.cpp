#include "shell/view/snackbar_host.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>
#include <optional>

#include "support/contrast.h"
#include "support/event_loop.h"
#include "support/test_paths.h"
#include "theme/paint/studio_theme.h"

namespace orvelle::testing {
namespace {

// The bar as the studio shows it: under the studio's own style sheet, over a backdrop of one
// colour (the timeline's surface, the page), with a message and an "Undo".
TEST(SnackbarHost, EachToneShowsItsBoxOverTheStudioAndItsWordsReadAtLeastFourAndAHalfToOne) {
    struct Case {
        const char* name;
        SnackbarTone tone;
        QRgb backdrop;
        QRgb surface;
    };
    const Case cases[] = {
        {"notice over the timeline", SnackbarTone::standard, theme::kSurface, theme::kRaisedSurface},
        {"notice over the page", SnackbarTone::standard, theme::kPageBackground, theme::kRaisedSurface},
        {"failure over the timeline", SnackbarTone::error, theme::kSurface, theme::kError},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        QWidget root;
        root.setObjectName(QStringLiteral("orvelleDesktopApp"));
        root.setStyleSheet(theme::studioStyleSheet());
        root.resize(720, 240);
        auto* backdrop = new QWidget(&root);
        backdrop->setAutoFillBackground(true);
        QPalette palette = backdrop->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(item.backdrop));
        backdrop->setPalette(palette);
        backdrop->setGeometry(root.rect());
        auto* bar = new SnackbarHost(&root);
        root.show();
        bar->showSnackbar(QStringLiteral("Added \"Sea\" to the timeline."), SnackbarAction{QStringLiteral("Undo"), [] {}},
                          SnackbarHost::kDefaultDurationMs, item.tone);
        drainEvents();
        const QImage shot = root.grab().toImage();
        shot.save(testOutputFolder(QStringLiteral("snackbar_host")) + QLatin1Char('/') + QString::fromLatin1(item.name) +
                  QStringLiteral(".png"));
        const double scale = shot.width() / double(root.width());
        const auto inShot = [&](const QRect& area) {
            return QRect(int(area.x() * scale), int(area.y() * scale), int(area.width() * scale),
                         int(area.height() * scale));
        };
        const QRect box = inShot(bar->geometry());
        const QImage barShot = shot.copy(box);

        // The box: its own surface inside, an edge that stands out from the backdrop.
        const QColor middle = barShot.pixelColor(barShot.width() / 2, 3);
        EXPECT_LT(contrastRatio(middle, QColor::fromRgba(item.surface)), 1.05) << middle.name().toStdString();
        const QColor edge = barShot.pixelColor(0, barShot.height() / 2);
        EXPECT_GE(contrastRatio(edge, QColor::fromRgba(item.backdrop)), 2.0)
            << "the bar's edge " << edge.name().toStdString() << " melts into the backdrop";
        // Rounded: the corner shows the backdrop.
        EXPECT_LT(contrastRatio(barShot.pixelColor(0, 0), QColor::fromRgba(item.backdrop)), 1.2);

        // The words: the message left of the action, and the action itself.
        const QRect action = inShot(bar->actionButton()->geometry());
        ASSERT_TRUE(bar->actionButton()->isVisible());
        const QImage message = barShot.copy(0, 0, action.left(), barShot.height());
        EXPECT_GE(inkContrast(message, 6), 4.5) << "the message";
        EXPECT_GE(inkContrast(barShot.copy(action), 6), 4.5) << "the action";
    }
}

// The rows of `bar` that hold ink, counted as bands (one per line of words): a row has ink when
// some pixel inside the box, away from its rounded edge, differs clearly from the bar's surface.
// Also where the ink begins and ends across the bar.
struct InkSpread {
    int bands = 0;
    int left = -1;
    int right = -1;
};

InkSpread inkSpread(const QImage& bar) {
    const QColor surface = bar.pixelColor(bar.width() / 2, 3);
    InkSpread spread;
    bool inBand = false;
    for (int y = 3; y < bar.height() - 3; ++y) {
        bool ink = false;
        for (int x = 3; x < bar.width() - 3; ++x) {
            if (contrastRatio(bar.pixelColor(x, y), surface) > 2.0) {
                ink = true;
                spread.left = spread.left < 0 ? x : std::min(spread.left, x);
                spread.right = std::max(spread.right, x);
            }
        }
        if (ink && !inBand) ++spread.bands;
        inBand = ink;
    }
    return spread;
}

// A long message wraps inside the window, centred, and shows from its first word: an export's
// failure once lost "Export failed: Could not…" at the left edge and its end at the right. Only a
// message past the bar's lines is cut, at its end. The action keeps its place beside the words.
TEST(SnackbarHost, ALongMessageWrapsWithinTheWindowAndShowsItsStart) {
    const QString failure = QStringLiteral(
        "Export failed: Could not save to the selected folder. System error 28. Your completed video is preserved "
        "at: /home/rider/Videos/orvelle-work/2026-12-20/ridge_descent_final_cut_with_gauges.mp4. Copy it to another "
        "folder; you do not need to export again.");
    QString endless;
    for (int part = 0; part < 30; ++part) endless += QStringLiteral("frame=%1 fps=29.97 q=23.0 speed=1.02x ").arg(part);
    const QString deleted = QStringLiteral("Deleted \"Alpine_traverse_day_three_from_the_ridge_down_to_the_valley_"
                                           "floor_with_the_whole_crew_and_both_cameras_2026-12-20\".");
    struct Case {
        const char* name;
        QString text;
        int hostWidth;
        bool action;
        int lines;  // expected lines, 0: more than one
        bool cut;
    };
    const Case cases[] = {
        {"short notice", QStringLiteral("Framing reset."), 720, false, 1, false},
        {"export failure", failure, 720, false, 0, false},
        {"export failure with an action", failure, 720, true, 0, false},
        {"name without spaces", deleted, 720, false, 0, false},
        {"narrow window", failure, 420, false, 0, true},
        {"endless text", endless, 1400, false, SnackbarHost::kMaxLines, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        QWidget root;
        root.setObjectName(QStringLiteral("orvelleDesktopApp"));
        root.setStyleSheet(theme::studioStyleSheet());
        root.resize(item.hostWidth, 400);
        auto* bar = new SnackbarHost(&root);
        root.show();
        std::optional<SnackbarAction> action;
        if (item.action) action = SnackbarAction{QStringLiteral("Retry"), [] {}};
        bar->showSnackbar(item.text, action);
        drainEvents();
        EXPECT_EQ(bar->text(), item.text) << "the bar's text is the whole message";

        // Inside the window, no wider than the bar may grow.
        const QRect box = bar->geometry();
        EXPECT_GE(box.left(), 16);
        EXPECT_LE(box.right(), root.width() - 16);
        EXPECT_LE(box.width(), SnackbarHost::kMaxWidthPx);
        EXPECT_EQ(box.center().x(), root.rect().center().x()) << "the bar is centred";

        const QStringList lines = bar->shownLines().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), SnackbarHost::kMaxLines);
        if (item.lines > 0) {
            EXPECT_EQ(lines.size(), item.lines);
        } else {
            EXPECT_GT(lines.size(), 1) << "a long message stays on one line";
        }
        EXPECT_TRUE(item.text.startsWith(lines.front().trimmed())) << "the first line is not the message's start";
        const QString joined = QString(bar->shownLines()).remove(QLatin1Char('\n'));
        if (item.cut) {
            EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << "a cut message ends in an ellipsis";
        } else {
            EXPECT_EQ(joined, item.text) << "a message that fits is shown whole";
        }

        // On the screen: one band of words per line, all within the box, left of the action.
        const QImage shot = root.grab().toImage();
        const double scale = shot.width() / double(root.width());
        const QImage barShot = shot.copy(QRect(int(box.x() * scale), int(box.y() * scale), int(box.width() * scale),
                                               int(box.height() * scale)));
        const int actionLeft =
            item.action ? int(bar->actionButton()->geometry().left() * scale) : barShot.width();
        const InkSpread words = inkSpread(barShot.copy(0, 0, actionLeft, barShot.height()));
        EXPECT_EQ(words.bands, lines.size()) << "the lines drawn are not the lines laid out";
        EXPECT_GE(words.left, int(6 * scale)) << "the words run into the bar's left edge";
        EXPECT_LE(words.right, actionLeft - int(6 * scale)) << "the words run into the bar's right edge or action";
        if (item.action) {
            EXPECT_TRUE(bar->actionButton()->isVisible());
            EXPECT_LE(bar->actionButton()->geometry().right(), box.width());
        }
        barShot.save(testOutputFolder(QStringLiteral("snackbar_host")) + QStringLiteral("/wrapped ") +
                     QString::fromLatin1(item.name) + QStringLiteral(".png"));
    }
}

}  // namespace
}  // namespace orvelle::testing
