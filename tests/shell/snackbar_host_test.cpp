#include "shell/view/snackbar_host.h"

#include <gtest/gtest.h>

#include <QPushButton>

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

}  // namespace
}  // namespace orvelle::testing
