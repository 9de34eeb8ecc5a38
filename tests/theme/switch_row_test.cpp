// The on/off switch as it is drawn: a knob inside its track, at the end the state names.
#include "theme/view/switch_row.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <optional>

#include "support/region_colours.h"
#include "theme/paint/studio_theme.h"

namespace orvelle::testing {
namespace {

// A colour the switch never draws, so every other pixel is the switch's own ink.
constexpr QRgb kGround = 0xFFFF00FF;

QImage drawn(SwitchButton& button) {
    QImage shot(button.size(), QImage::Format_ARGB32);
    shot.fill(kGround);
    button.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    return shot;
}

// The box around the pixels within `tolerance` of `colour` (summed channel differences).
std::optional<QRect> boxOf(const QImage& shot, QRgb colour, int tolerance) {
    const QRect box = boundsWhere(shot, shot.rect(), [&](const QColor& pixel) {
        return colourDistance(pixel, QColor::fromRgba(colour)) <= tolerance;
    });
    return box.isNull() ? std::nullopt : std::optional<QRect>(box);
}

TEST(SwitchButton, TheKnobStaysInsideTheTrackAtTheEndItsStateNames) {
    struct Case {
        const char* name;
        bool on;
        QSize size;
        QRgb track;
        QRgb knob;
    };
    const Case cases[] = {
        {"off at its own size", false, {36, 20}, theme::kDivider, theme::kSmallText},
        {"on at its own size", true, {36, 20}, theme::kPrimary, theme::kOnAccent},
        // A layout may give the switch more height than it asks for.
        {"on, taller", true, {36, 28}, theme::kPrimary, theme::kOnAccent},
        {"off, wider", false, {48, 20}, theme::kDivider, theme::kSmallText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchButton button;
        button.resize(c.size);
        button.setChecked(c.on);
        const QImage shot = drawn(button);

        const std::optional<QRect> track = boxOf(shot, c.track, 30);
        const std::optional<QRect> knob = boxOf(shot, c.knob, 30);
        ASSERT_TRUE(track) << "no track drawn";
        ASSERT_TRUE(knob) << "no knob drawn";
        // Nothing of the switch, its knob's edge included, is drawn beyond the track.
        const QRect allowed = track->adjusted(-1, -1, 1, 1);
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (!allowed.contains(x, y)) {
                    ASSERT_EQ(shot.pixel(x, y), kGround) << "ink outside the track at " << x << "," << y;
                }
            }
        }
        // The knob's solid part stands clear of the track's edges, on the side of its state.
        EXPECT_GT(knob->top(), track->top());
        EXPECT_LT(knob->bottom(), track->bottom());
        EXPECT_GT(knob->left(), track->left());
        EXPECT_LT(knob->right(), track->right());
        if (c.on) {
            EXPECT_GT(knob->center().x(), track->center().x()) << "an on switch shows its knob on the left";
        } else {
            EXPECT_LT(knob->center().x(), track->center().x()) << "an off switch shows its knob on the right";
        }
        EXPECT_GE(knob->height(), track->height() / 2) << "the knob shrank to a dot";
    }
}

}  // namespace
}  // namespace orvelle::testing
