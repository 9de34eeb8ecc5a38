/*
 * Checks the gradient border, gradient text, gradient button, icon font and branding row by
 * painting real widgets into images and reading single pixels back. Two capture helpers feed the
 * pixel checks: one keeps transparency, so alpha can be measured, and the other includes the
 * window background and graphics effects. Tests that depend on glyphs load the bundled fonts
 * first, before any font is built or resolved.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QRawFont>
#include <QTest>

#include "theme/paint/studio_theme.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/ai_gradient_button.h"
#include "theme/view/ai_gradient_widgets.h"
#include "theme/view/branding_row.h"
#include "canvas/paint/font_registry.h"
#include "support/test_paths.h"

namespace orvelle {
namespace {

// The widget alone on a transparent image.
QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing only DrawChildren leaves out the window background, so pixels the widget does not
    // paint keep alpha 0; the button's corner and dimming checks rely on this.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// As the screen shows it, over the window background: grab() applies graphics effects.
QImage grabbed(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Compares each channel separately and ignores alpha, so a half-transparent pixel can still match.
// With the default tolerance, a red of 100 accepts 88 to 112.
bool near(QColor actual, QRgb expected, int tolerance = 12) {
    const QColor want(expected);
    return std::abs(actual.red() - want.red()) <= tolerance && std::abs(actual.green() - want.green()) <= tolerance &&
           std::abs(actual.blue() - want.blue()) <= tolerance;
}

TEST(AiElements, TheBorderIsTheGradientCornerToCornerAroundItsFill) {
    AiGradientBorder border(nullptr, 0, QColor(theme::kSurface), QMargins());
    border.resize(120, 40);
    EXPECT_DOUBLE_EQ(border.innerRadius(), 0) << "the radius minus 1 is kept at 0";
    const QImage image = rendered(border);
    EXPECT_TRUE(near(image.pixelColor(0, 0), theme::kAiGradientStart)) << image.pixelColor(0, 0).name().toStdString();
    // The last pixel of a 120 by 40 widget is (119, 39). The corners are matched with a tolerance
    // because a pixel there may already lie slightly along the gradient, while the flat fill below
    // must match exactly.
    EXPECT_TRUE(near(image.pixelColor(119, 39), theme::kAiGradientEnd))
        << image.pixelColor(119, 39).name().toStdString();
    EXPECT_EQ(image.pixelColor(60, 20), QColor(theme::kSurface)) << "inside the one-pixel outline: the fill";
    EXPECT_DOUBLE_EQ(AiGradientBorder(nullptr, 6, Qt::black, QMargins()).innerRadius(), 5);
}

TEST(AiElements, TextTakesTheGradientOverItsOwnShape) {
    loadBundledFonts(testing::bundledFontsFolder());
    QFont style;
    style.setPixelSize(40);
    AiGradientText text(QStringLiteral("<b>ММММ</b>\nsecond\nthird"), style);
    EXPECT_EQ(text.text(), QStringLiteral("<b>ММММ</b>\nsecond")) << "two lines at most, shown as plain text";
    EXPECT_EQ(text.textFormat(), Qt::PlainText);
    text.adjustSize();
    text.show();
    const QImage image = grabbed(text);
    int painted = 0;
    bool cyan = false;
    bool magenta = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The corner pixel stands for the background, so this count holds only while no glyph
            // covers (0, 0).
            if (pixel != image.pixelColor(0, 0)) {
                ++painted;
                // Loose channel bounds rather than exact colours, since the gradient has already
                // moved on where the first glyph begins and glyph edges blend with the background.
                cyan = cyan || (pixel.red() < 100 && pixel.green() > 150 && pixel.blue() > 180);
                magenta = magenta || (pixel.red() > 180 && pixel.green() < 150 && pixel.blue() > 200);
            }
        }
    }
    EXPECT_GT(painted, 0);
    EXPECT_TRUE(cyan) << "the gradient's start shows on the first glyphs";
    EXPECT_TRUE(magenta) << "its end on the last";
}

TEST(AiElements, ADisabledButtonIsDimmedAndIgnoresClicks) {
    int presses = 0;
    AiGradientButton enabled(QStringLiteral("Generate"), [&] { ++presses; });
    AiGradientButton withoutAction(QStringLiteral("Generate"), nullptr);
    AiGradientButton busy(QStringLiteral("Generate"), [&] { ++presses; });
    busy.setBusy(true);
    for (auto* button : {&enabled, &withoutAction, &busy}) {
        button->resize(160, 40);
        button->show();
    }
    EXPECT_TRUE(enabled.isEnabled());
    EXPECT_FALSE(withoutAction.isEnabled());
    EXPECT_FALSE(busy.isEnabled());

    // The disabled buttons are clicked first, so the count must still be 0 before the enabled one
    // raises it to 1. The button without an action has no counter to raise; its disabled state is
    // checked above.
    QTest::mouseClick(&withoutAction, Qt::LeftButton);
    QTest::mouseClick(&busy, Qt::LeftButton);
    EXPECT_EQ(presses, 0);
    QTest::mouseClick(&enabled, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    // The top-left corner pixel (inside the rounded shape, on the gradient's start) at 45 %.
    const QColor full = rendered(enabled).pixelColor(8, 8);
    const QColor dimmed = rendered(withoutAction).pixelColor(8, 8);
    EXPECT_EQ(full.alpha(), 255);
    // At 45 % the expected alpha is 255 * 0.45 = 114.75, rounded to 115, so 113 to 117 passes.
    EXPECT_NEAR(dimmed.alpha(), std::lround(255 * AiGradientButton::kDisabledOpacity), 2);
    EXPECT_EQ(rendered(enabled).pixelColor(0, 0).alpha(), 0) << "outside the rounded corner";
    // Leaving the busy state must enable the button again, which has an action to run.
    busy.setBusy(false);
    EXPECT_TRUE(busy.isEnabled());
}

TEST(AiElements, TheStudioIconsAreInTheBundledIconFont) {
    loadBundledFonts(testing::bundledFontsFolder());
    const QRawFont font = QRawFont::fromFont(theme::materialIconFont(24));
    ASSERT_TRUE(font.isValid());
    // Font matching may silently substitute another family, so the resolved name is checked before
    // its glyphs are.
    EXPECT_EQ(font.familyName(), "Material Icons");
    for (char16_t glyph : {theme::glyph::speed, theme::glyph::title, theme::glyph::gradient, theme::glyph::musicNote,
                           theme::glyph::autoAwesome, theme::glyph::folder, theme::glyph::edit, theme::glyph::movie}) {
        // Asks this one font only, without the fallback fonts that text drawing could use to hide
        // a missing icon.
        EXPECT_TRUE(font.supportsCharacter(QChar(glyph))) << std::hex << static_cast<int>(glyph);
    }
}

TEST(AiElements, TheBrandingRowDrawsTheLockupAsset) {
    BrandingRow row(testing::sourceFile(QString()));
    EXPECT_TRUE(row.hasImage());
    EXPECT_EQ(row.height(), 38);
    // A folder that does not exist must still give a usable row that merely reports having no
    // image.
    BrandingRow missing(QStringLiteral("/no/such/folder"));
    EXPECT_FALSE(missing.hasImage());
}

}  // namespace
}  // namespace orvelle
