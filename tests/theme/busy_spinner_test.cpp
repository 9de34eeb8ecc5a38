#include "theme/view/busy_spinner.h"

#include <gtest/gtest.h>

#include "support/event_loop.h"
#include "theme/paint/studio_theme.h"

namespace orvelle::testing {
namespace {

// The share of the picture's pixels near `colour`.
double shareNear(const QImage& shot, QRgb colour) {
    const QColor want = QColor::fromRgba(colour);
    int near = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            near += std::abs(pixel.red() - want.red()) < 30 && std::abs(pixel.green() - want.green()) < 30 &&
                    std::abs(pixel.blue() - want.blue()) < 30 && pixel.alpha() > 200;
        }
    }
    return double(near) / (shot.width() * shot.height());
}

TEST(BusySpinner, TurnsOnlyWhileShownAndDrawsAnArcThatMovesWithIt) {
    QWidget window;
    window.resize(80, 80);
    auto* spinner = new BusySpinner(28, QColor::fromRgba(theme::kAccent), &window);
    spinner->hide();
    window.show();
    drainEvents();
    EXPECT_FALSE(spinner->isTurning()) << "a hidden spinner keeps its timer running";
    const int still = spinner->angle();

    spinner->show();
    EXPECT_TRUE(spinner->isTurning());
    const QImage first = spinner->grab().toImage();
    // Three quarters of a ring: some of the square, never most of it.
    EXPECT_GT(shareNear(first, theme::kAccent), 0.08);
    EXPECT_LT(shareNear(first, theme::kAccent), 0.5);
    ASSERT_TRUE(waitUntil([&] { return spinner->angle() != still; })) << "the spinner stands still while shown";
    const QImage later = spinner->grab().toImage();
    EXPECT_NE(first, later) << "the arc is drawn in the same place after it turned";

    // Hidden with its window too: the timer stops and the angle stays.
    window.hide();
    EXPECT_FALSE(spinner->isTurning());
    const int stopped = spinner->angle();
    drainEvents();
    EXPECT_EQ(spinner->angle(), stopped);
}

}  // namespace
}  // namespace orvelle::testing
