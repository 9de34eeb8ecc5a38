/*
 * Checks titles by painting them into small transparent pictures and reading the pixels back. The
 * helpers build a title from a few changed settings, paint it at one instant of a clip, and
 * measure its alpha as ink; a test then compares two pictures, a stored golden, or ink at places
 * worked out from buildTextLayers. Those layouts must be given the same size, width and style as
 * the painted title, or the boxes miss the glyphs. Later tests ask when a new painter must draw
 * again and which caret a point falls on.
 */
#include "text/paint/text_overlay_painter.h"

#include <cmath>
#include <limits>
#include <vector>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

using Style = TextOverlayStyle::Changes;

// Style changes apply to a default TextOverlayStyle, so what a test leaves out has the default
// value: size 0.07, weight 600, centred.
TextOverlayData::Ptr textData(const std::string& content, const Style& style = {},
                              const TextOverlayAnimations::Changes& anims = {}) {
    // No animation unless a test asks for one, so a frame is the text at rest.
    const TextAnimSpec none = TextAnimSpec().copyWith({.kind = TextAnimKind::none});
    // Only the in and out animations need filling in: the loop's default is already none.
    TextOverlayAnimations::Changes all = anims;
    if (!all.inAnim) {
        all.inAnim = none;
    }
    if (!all.outAnim) {
        all.outAnim = none;
    }
    return TextOverlayData::defaultOverlay()->copyWith({.content = content,
                                                        .style = TextOverlayStyle().copyWith(style),
                                                        .animations = TextOverlayAnimations().copyWith(all)});
}

TextAnimSpec inSpec(TextAnimKind kind, int durationMs) {
    return TextAnimSpec().copyWith({.kind = kind, .durationMs = durationMs});
}

// Type sizes follow referenceHeight and not the picture: 0.3 at a reference of 120 gives 36 px
// text on a picture 120 or 480 px high alike. A null renderer leaves animated text to the
// painter's own choice.
QImage render(const TextOverlayData::Ptr& data, TextClipTiming timing, double referenceHeight, QSize size,
              std::shared_ptr<const AnimatedTextRenderer> renderer = nullptr) {
    QImage image = makeCanvasImage(size.width(), size.height());
    QPainter painter(&image);
    Canvas canvas(painter);
    TextOverlayPainter(data, timing, referenceHeight, std::move(renderer)).paint(canvas, QSizeF(size));
    return image;
}

int alphaAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y).alpha();
}

// Sum of alpha in a rectangle of the image (cut to the image).
double inkIn(const QImage& image, const QRect& area) {
    double sum = 0.0;
    const QRect cut = area & image.rect();
    // QRect's bottom() and right() are the last row and column inside, hence <=.
    for (int y = cut.top(); y <= cut.bottom(); ++y) {
        for (int x = cut.left(); x <= cut.right(); ++x) {
            sum += alphaAt(image, x, y);
        }
    }
    return sum;
}

bool isEmpty(const QImage& image) {
    return inkIn(image, image.rect()) == 0.0;
}

// The rightmost column holding any ink, or -1.
int inkRight(const QImage& image) {
    // Going in from the right edge, the first column with ink is the answer.
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (alphaAt(image, x, y) > 0) {
                return x;
            }
        }
    }
    return -1;
}

// One second into a clip of three, in milliseconds. A title with no animation looks the same at
// any instant; this one is also far from both ends.
const TextClipTiming kRest{1000, 3000};

TEST(TextOverlayPainterPictures, KeptDecoratedLayersFollowEveryChange) {
    // A decorated title is drawn once and shown again while nothing about it changes; any change
    // of text, style, place or canvas draws it anew.
    const QSize size(320, 120);
    const Style decorations{.fontSizeFrac = 0.3,
                            .strokeWidthEm = 0.06,
                            .strokeColor = 0xFF0F172A,
                            .shadow = TextShadowStyle(),
                            .glow = TextGlowStyle()};
    const auto title = textData("Ride on", decorations);
    const QImage first = render(title, kRest, 120, size);
    // Exact equality of pixels: showing kept layers may not differ even by rounding from drawing
    // them.
    EXPECT_EQ(render(title, kRest, 120, size), first);
    struct Case {
        const char* what;
        TextOverlayData::Ptr data;
        QSize size;
    };
    Style recoloured = decorations;
    recoloured.strokeColor = 0xFFFF0000;
    Style noShadow = decorations;
    // textData() applies the changes to a default style, which casts no shadow, so taking the
    // change back is enough to drop it.
    noShadow.shadow = std::nullopt;
    for (const Case& c :
         {Case{"text", textData("Ride in", decorations), size},
          Case{"stroke colour", textData("Ride on", recoloured), size},
          Case{"shadow", textData("Ride on", noShadow), size}, Case{"canvas", title, QSize(330, 120)}}) {
        const QImage changed = render(c.data, kRest, 120, c.size);
        // The wider canvas is cut back to 320 px first, since pictures of different sizes are
        // unequal whatever they show. The centred title sits 5 px further right on 330 px, so the
        // cut still differs.
        EXPECT_NE(changed.copy(QRect(QPoint(), size)), first) << c.what;
        // Shown again after the first title's layers: the same picture.
        EXPECT_EQ(render(title, kRest, 120, size), first) << c.what;
        EXPECT_EQ(render(c.data, kRest, 120, c.size), changed) << c.what;
    }
}

TEST(TextOverlayPainterPictures, Goldens) {
    const QSize size(320, 120);
    const auto decorated = textData("Ride on", {.fontSizeFrac = 0.3,
                                                .strokeWidthEm = 0.06,
                                                .strokeColor = 0xFF0F172A,
                                                .shadow = TextShadowStyle(),
                                                .glow = TextGlowStyle(),
                                                .background = TextBackgroundStyle()});
    EXPECT_TRUE(testing::matchesGolden(render(decorated, kRest, 120, size), "text_overlay_rest_decorated"));

    // The gradient runs over the glyphs from the text's own top, also on a canvas much taller
    // than the text.
    const auto gradient =
        textData("Gradient", {.fontSizeFrac = 0.3, .fillColor = 0xFFFF3B5C, .fillGradientColor = 0xFF2255FF});
    // Four times the reference height, so a gradient measured on the canvas would look different
    // from one measured on the text.
    EXPECT_TRUE(testing::matchesGolden(render(gradient, kRest, 120, QSize(320, 480)), "text_overlay_gradient_tall"));

    const TextClipTiming early{60, 3000};
    const auto glitch = textData("Glitch", {.fontSizeFrac = 0.3}, {.inAnim = inSpec(TextAnimKind::glitch, 1000)});
    EXPECT_TRUE(testing::matchesGolden(render(glitch, early, 120, size), "text_overlay_glitch"));
    const auto blur = textData("Blur in", {.fontSizeFrac = 0.3}, {.inAnim = inSpec(TextAnimKind::blur, 1000)});
    EXPECT_TRUE(testing::matchesGolden(render(blur, {200, 3000}, 120, size), "text_overlay_blur_in"));
    const auto spin = textData("Spin", {.fontSizeFrac = 0.3}, {.inAnim = inSpec(TextAnimKind::spin, 1000)});
    EXPECT_TRUE(testing::matchesGolden(render(spin, {500, 3000}, 120, size), "text_overlay_spin"));
}

TEST(TextOverlayPainterPictures, GradientSpansTheTextOnATallCanvas) {
    const auto gradient =
        textData("HHHH", {.fontSizeFrac = 0.3, .fillColor = 0xFFFF0000, .fillGradientColor = 0xFF0000FF});
    // The text is 36 px on a 600 px canvas. A gradient run over the canvas height from the text's
    // top would get only about 6% of the way to blue within it, leaving the lower third red.
    const QImage image = render(gradient, kRest, 120, QSize(200, 600));
    // Opaque pixels in the glyphs' upper and lower thirds: reddish at the top, bluish below.
    int top = image.height();
    // The bounds start crossed over, so a picture with no opaque pixel fails the assertion below.
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (alphaAt(image, x, y) == 255) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_LT(top, bottom);
    // Returns sums and not means: both come from the same pixels, so comparing them gives the same
    // answer as comparing means.
    auto meanColor = [&](int y0, int y1) {
        double red = 0.0;
        double blue = 0.0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255) {
                    red += c.red();
                    blue += c.blue();
                }
            }
        }
        return std::pair(red, blue);
    };
    // For rows 10 to 40 a third is 10: the upper rows are 10 to 20 and the lower 30 to 40, which
    // leaves the middle, where the colours blend, out of it.
    const int third = (bottom - top) / 3;
    const auto [upperRed, upperBlue] = meanColor(top, top + third);
    const auto [lowerRed, lowerBlue] = meanColor(bottom - third, bottom);
    EXPECT_GT(upperRed, upperBlue);
    EXPECT_GT(lowerBlue, lowerRed);
}

TEST(TextOverlayPainterPictures, TypewriterShowsWholeLeadingUnitsOnly) {
    const Style left{.fontSizeFrac = 0.3, .align = TextOverlayAlign::left};
    const TextOverlayAnimations::Changes typing{.inAnim = inSpec(TextAnimKind::typewriter, 1000)};
    // A quarter of 1000 ms through ten letters is 2.5 units, which shows two whole ones. The clip
    // is 10000 ms long, so its end is far away.
    const TextClipTiming quarter{250, 10000};
    const QSize size(400, 80);
    const QImage typed = render(textData("ABCDEFGHIJ", left, typing), quarter, 100, size);
    const QImage rest = render(textData("ABCDEFGHIJ", left), kRest, 100, size);

    // The layout the painter draws (left aligned at x = 0): two units end where "C" starts.
    const auto layers = buildTextLayers(QStringLiteral("ABCDEFGHIJ"), *TextOverlayStyle().copyWith(left),
                                        TextAnimState::neutral(), 30, 400, std::hypot(400, 80));
    // Ranges are half open: (2, 3) is the third letter, "C".
    const double cStart = layers.layout->boxesForRange(2, 3).at(0).left();
    const double bStart = layers.layout->boxesForRange(1, 2).at(0).left();
    EXPECT_LE(inkRight(typed), static_cast<int>(std::ceil(cStart + 1.0)));
    // Ink past the start of "B" shows that the second letter is there and not the first alone.
    EXPECT_GT(inkRight(typed), static_cast<int>(bStart) + 2);
    // Inside the shown units the picture is the text at rest.
    const QRect shown(0, 0, static_cast<int>(cStart) - 1, size.height());
    EXPECT_TRUE(testing::imagesMatch(typed.copy(shown), rest.copy(shown), 0, 0.0));

    // A cut inside a letter and its combining mark shows the whole letter: one unit of four
    // draws what two do.
    const std::string accents = "e\u0301e\u0301";
    // A quarter of four units is one, the bare "e"; half is two, the letter with its mark. Both
    // must come out as the same accented letter.
    const QImage oneUnit = render(textData(accents, left, typing), {250, 10000}, 100, size);
    const QImage twoUnits = render(textData(accents, left, typing), {500, 10000}, 100, size);
    // Two empty pictures would match as well, so the first must hold ink.
    EXPECT_FALSE(isEmpty(oneUnit));
    EXPECT_TRUE(testing::imagesMatch(oneUnit, twoUnits, 0, 0.0));
}

TEST(TextOverlayPainterPictures, WaveMovesOnlyTheFirstHundredTwentyUnits) {
    std::string content;
    for (int i = 0; i < 150; ++i) {
        content += static_cast<char>('a' + i % 26);
    }
    const Style small{.fontSizeFrac = 0.1, .align = TextOverlayAlign::left};
    const TextLoopSpec wave = TextLoopSpec().copyWith({.kind = TextLoopKind::wave});
    const QSize size(1400, 200);
    // 500 ms into a normal loop: phase pi/2, so almost every box is off its rest place.
    const QImage waving = render(textData(content, small, {.loopAnim = wave}), {500, 10000}, 200, size);
    const QImage still = render(textData(content, small), {500, 10000}, 200, size);

    const auto layers = buildTextLayers(QString::fromStdString(content), *TextOverlayStyle().copyWith(small),
                                        TextAnimState::neutral(), 20, 1400, std::hypot(1400, 200));
    // The painter centres the text vertically, so layout boxes are moved down by half the free
    // height to lie on the picture.
    const double y = (200 - layers.height()) / 2.0;
    const auto unitBox = [&](int from, int to) {
        const QRectF box = layers.layout->boxesForRange(from, to).at(0);
        return box.translated(0, y).toAlignedRect();
    };
    ASSERT_EQ(layers.layout->lines().size(), 2u) << "the fixture needs the cap to fall inside a line";
    // Units past the cap stay exactly where they rest (away from the edge they share with unit 119).
    const QRect tail = unitBox(121, 150).adjusted(2, -8, -2, 8);
    // Blank areas would match too, so the tail must hold ink at rest.
    ASSERT_GT(inkIn(still, tail), 0.0);
    EXPECT_TRUE(testing::imagesMatch(waving.copy(tail), still.copy(tail), 0, 0.0));
    // Units before the cap have moved.
    for (const int unit : {0, 60, 118}) {
        // Taller by 8 px each way, so letters shifted up or down stay in view.
        const QRect box = unitBox(unit, unit + 1).adjusted(0, -8, 0, 8);
        EXPECT_FALSE(testing::imagesMatch(waving.copy(box), still.copy(box), 8, 0.0)) << unit;
    }
}

TEST(TextOverlayPainterPictures, StaggeredLinesArriveInOrder) {
    const Style style{.fontSizeFrac = 0.2};
    const auto rest = render(textData("one\ntwo\nthree", style), kRest, 100, QSize(200, 200));
    const auto rising = textData("one\ntwo\nthree", style, {.inAnim = inSpec(TextAnimKind::riseByLine, 1000)});
    const auto layers = buildTextLayers(QStringLiteral("one\ntwo\nthree"), *TextOverlayStyle().copyWith(style),
                                        TextAnimState::neutral(), 20, 200, std::hypot(200, 200));
    const auto& lines = layers.layout->lines();
    ASSERT_EQ(lines.size(), 3u);
    const double y = (200 - layers.height()) / 2.0;
    // Each line's share of its ink at rest, at three moments of the in phase.
    auto shares = [&](double localMs) {
        const QImage image = render(rising, {localMs, 10000}, 100, QSize(200, 200));
        std::vector<double> share;
        for (const TextLayoutLine& line : lines) {
            // Cut to whole pixels in the same way for both pictures, so the share compares like
            // with like.
            const QRect band(0, static_cast<int>(y + line.top), 200, static_cast<int>(line.height));
            share.push_back(inkIn(image, band) / inkIn(rest, band));
        }
        return share;
    };
    const auto first = shares(200);  // only line 0 has started
    EXPECT_GT(first[0], 0.0);
    EXPECT_EQ(first[1], 0.0);
    EXPECT_EQ(first[2], 0.0);
    const auto middle = shares(500);
    // Halfway through, all three have started, each behind the one above it.
    EXPECT_GT(middle[0], middle[1]);
    EXPECT_GT(middle[1], middle[2]);
    EXPECT_GT(middle[2], 0.0);
    const auto done = shares(1000);
    for (const double share : done) {
        EXPECT_NEAR(share, 1.0, 0.01);
    }
}

// Each band shows only its own line, risen whole: not the bottom of the line above (which has
// risen less), and not cut at the band's lower edge.
TEST(TextOverlayPainterPictures, StaggeredLinesDrawOnlyTheirOwnGlyphsWhole) {
    const Style style{.fontSizeFrac = 0.2, .align = TextOverlayAlign::left};
    // A wide line over a narrow one: right of the "i" the second band is empty unless glyphs of
    // the first line are drawn in it.
    const QString text = QStringLiteral("MMMMMM\ni");
    const auto layers = buildTextLayers(text, *TextOverlayStyle().copyWith(style), TextAnimState::neutral(), 20, 200,
                                        std::hypot(200, 200));
    ASSERT_EQ(layers.layout->lines().size(), 2u);
    const TextLayoutLine& second = layers.layout->lines()[1];
    const int bandTop = static_cast<int>((200 - layers.height()) / 2.0 + second.top);
    const int bandBottom = static_cast<int>((200 - layers.height()) / 2.0 + second.top + second.height);
    // The lowest row holding ink in columns [0, 12), where the "i" is, below the first line.
    auto lowestInk = [&](const QImage& image) {
        // Stops at the band's top, so ink of the first line is not taken for the "i"; -1 means
        // none was found.
        for (int y = image.height() - 1; y >= bandTop; --y) {
            for (int x = 0; x < 12; ++x) {
                if (alphaAt(image, x, y) > 0) {
                    return y;
                }
            }
        }
        return -1;
    };
    const QImage rest = render(textData("MMMMMM\ni", style), kRest, 100, QSize(200, 200));
    // At 400 ms of a 1000 ms rise the second line is at 0.16 and still 9.5 px below its place.
    const QImage rising = render(textData("MMMMMM\ni", style, {.inAnim = inSpec(TextAnimKind::riseByLine, 1000)}),
                                 {400, 10000}, 100, QSize(200, 200));
    // Starts 14 columns in, clear of the "i", and 2 rows below the band's top, clear of the first
    // line's own lowest pixels.
    EXPECT_EQ(inkIn(rising, QRect(QPoint(14, bandTop + 2), QPoint(199, bandBottom + 10))), 0.0)
        << "a copy of the first line shows in the second line's band";
    // The line is 9.5 px low at this instant, so 8 allows for rounding. If the band cut it, its
    // lowest ink would stop at the band's edge.
    EXPECT_GE(lowestInk(rising), lowestInk(rest) + 8) << "the risen line is cut at its band's edge";
}

TEST(TextOverlayPainterPictures, OutlineOnlyStyleStillCastsItsGlow) {
    // Text of 30 px: an outline of 1.5 px, a glow radius of 6 px and a fill with zero alpha.
    const Style outline{.fontSizeFrac = 0.3,
                        .fillColor = 0x00FFFFFF,
                        .strokeWidthEm = 0.05,
                        .strokeColor = 0xFFFF0000,
                        .glow = TextGlowStyle().copyWith({.color = 0xFF00FF00, .radiusEm = 0.2})};
    const QImage image = render(textData("O", outline), kRest, 100, QSize(120, 120));
    // The letter is drawn in the stroke colour and casts a green glow around it.
    int redPixels = 0;
    int greenPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The conditional takes the whole && chain as its test, so a pixel adds one or
            // nothing. Solid red with little green is outline; green at more than twice red is
            // glow, also where it is faint.
            redPixels += c.alpha() == 255 && c.red() > 200 && c.green() < 40 ? 1 : 0;
            greenPixels += c.alpha() > 0 && c.green() > 2 * c.red() ? 1 : 0;
        }
    }
    EXPECT_GT(redPixels, 20);
    EXPECT_GT(greenPixels, 200);
    // Only the outline is red: across the middle of a heavy "I" the stem's inside, between its two
    // red edges, shows the glow, not a filled letter.
    Style heavy = outline;
    // A heavy weight at 60 px with a thinner outline leaves the stem wide enough inside to tell
    // glow from outline.
    heavy.fontWeightIndex = 900;
    heavy.strokeWidthEm = 0.03;
    const QImage stem = render(textData("I", heavy), kRest, 200, QSize(200, 200));
    std::vector<int> redColumns;
    for (int x = 0; x < stem.width(); ++x) {
        // Row 100 is the middle of the 200 px picture, where the centred "I" is crossed at its
        // stem.
        const QColor c = stem.pixelColor(x, 100);
        if (c.alpha() > 0 && c.red() > 2 * c.green() && c.red() > 100) {
            redColumns.push_back(x);
        }
    }
    ASSERT_GE(redColumns.size(), 2u);
    int inside = 0;
    for (int x = redColumns.front(); x <= redColumns.back(); ++x) {
        const QColor c = stem.pixelColor(x, 100);
        inside += c.green() > c.red() ? 1 : 0;
    }
    EXPECT_GE(inside, 3) << "the stem is filled";
    // Without the stroke the transparent fill casts nothing.
    Style noStroke = outline;
    noStroke.strokeWidthEm = 0.0;
    // Neither fill nor outline has any coverage, and a glow is cast from what is drawn, so nothing
    // is left.
    EXPECT_TRUE(isEmpty(render(textData("O", noStroke), kRest, 100, QSize(120, 120))));
}

TEST(TextOverlayPainterPictures, WideBlursAtReducedResolutionKeepThePicture) {
    // A blur-in frame (sigma about 9 px) against the same layers blurred at full resolution.
    const Style style{.fontSizeFrac = 0.3};
    const auto blur = textData("Blur in", style, {.inAnim = inSpec(TextAnimKind::blur, 1000)});
    const TextClipTiming timing{200, 3000};
    const QSize size(320, 120);
    const QImage reduced = render(blur, timing, 120, size);

    const TextAnimState state = TextAnimState::evaluate(*blur->animations(), timing);
    // Guards the fixture: with a narrow blur this would say nothing about wide ones. 36 is the
    // text size, 0.3 of 120.
    ASSERT_GT(state.blurEm * 36, 6.0);
    const auto layers = buildTextLayers(QStringLiteral("Blur in"), *TextOverlayStyle().copyWith(style), state, 36, 320,
                                        std::hypot(320, 120));
    QImage full = makeCanvasImage(size.width(), size.height());
    {
        QPainter painter(&full);
        painter.setRenderHint(QPainter::Antialiasing);
        Canvas canvas(painter);
        LayerPaint paint;
        paint.opacity = state.opacity;
        paint.blurSigmaX = state.blurEm * 36;
        paint.blurSigmaY = state.blurEm * 36;
        // Blur and opacity belong to the layer, so they apply to the text as a whole when
        // restore() puts it on the picture.
        canvas.saveLayer(std::nullopt, paint);
        paintTextLayers(canvas, layers, QPointF((320 - layers.width()) / 2, (120 - layers.height()) / 2), state,
                        timing.localMs);
        canvas.restore();
    }
    ASSERT_GT(inkIn(full, full.rect()), 0.0);
    // Glyphs drawn a third the size cover a little less.
    EXPECT_NEAR(inkIn(reduced, reduced.rect()) / inkIn(full, full.rect()), 1.0, 0.06);
    EXPECT_TRUE(testing::imagesMatch(reduced, full, 6, 0.01));
}

// Paints nothing and counts its calls. The method is const, so the counter has to be mutable.
class CountingRenderer : public AnimatedTextRenderer {
public:
    void paintAnimatedText(Canvas&, const QSizeF&, const TextOverlayPainter&) const override { ++calls; }
    mutable int calls = 0;
};

TEST(TextOverlayPainterPictures, DrawsNothingForEmptyInputsAndHandsAnimatedTextOver) {
    const QSize size(160, 80);
    const auto text = textData("Hello");
    // Shows that the title does paint, without which the empty results below would prove nothing.
    EXPECT_FALSE(isEmpty(render(text, kRest, 100, size)));
    EXPECT_TRUE(isEmpty(render(textData(""), kRest, 100, size)));
    EXPECT_TRUE(isEmpty(render(text, kRest, 0, size)));
    EXPECT_TRUE(isEmpty(render(text, kRest, -5, size)));
    // NaN fails each ordered comparison, so a test for "zero or less" would let it through; the
    // painter has to catch it as well.
    EXPECT_TRUE(isEmpty(render(text, kRest, std::nan(""), size)));
    EXPECT_TRUE(isEmpty(render(text, kRest, 100, QSize(0, 80))));
    // Fade in at 0 ms: opacity 0.
    const auto fading = textData("Hello", {}, {.inAnim = inSpec(TextAnimKind::fade, 1000)});
    EXPECT_TRUE(isEmpty(render(fading, {0, 3000}, 100, size)));

    const auto animated = text->copyWith({.aiAnim = TextAiAnim::fromJson(Json::object())});
    // Without a renderer of its own the thread's animated-text renderer draws it.
    EXPECT_FALSE(isEmpty(render(animated, kRest, 100, size)));
    const auto renderer = std::make_shared<CountingRenderer>();
    // The picture is dropped, as the renderer leaves it empty; the count tells whether the title
    // was handed over.
    render(animated, kRest, 100, size, renderer);
    EXPECT_EQ(renderer->calls, 1);
    render(text, kRest, 100, size, renderer);
    // Still one: plain text does not go to the renderer even when one is given.
    EXPECT_EQ(renderer->calls, 1);
}

TEST(TextOverlayPainterPictures, HugeStyleValuesStayWithinThePicture) {
    const double huge = 1e300;
    const double inf = std::numeric_limits<double>::infinity();
    const Style cases[] = {
        {.fontSizeFrac = huge},
        {.fontSizeFrac = inf},
        {.lineHeight = huge},
        {.letterSpacingEm = huge},
        {.strokeWidthEm = huge},
        {.shadow = TextShadowStyle().copyWith({.blurEm = huge, .offsetXEm = -huge, .offsetYEm = huge})},
        {.glow = TextGlowStyle().copyWith({.radiusEm = huge})},
        {.background = TextBackgroundStyle().copyWith({.paddingEm = huge, .cornerRadiusEm = huge})},
        {.background = TextBackgroundStyle().copyWith({.paddingEm = std::nan(""), .cornerRadiusEm = -inf})},
    };
    for (const Style& style : cases) {
        // Unless the case sets the size, the text is 0.07 of 1080, about 76 px, so the title is
        // larger than the 64 × 36 picture even before another setting is stretched.
        const QImage image = render(textData("Big\ntext", style), {100, 3000}, 1080, QSize(64, 36));
        EXPECT_EQ(image.size(), QSize(64, 36));
    }
    // A blur far wider than the picture still paints (thinly) without a huge layer.
    const auto blurred = textData("Blur", {}, {.inAnim = inSpec(TextAnimKind::blur, 1000)});
    // The text is 0.07 of 1e6, 70000 px, and at 1 ms of 1000 the blur has barely begun to clear.
    render(blurred, {1, 3000}, 1e6, QSize(64, 36));
}

TEST(TextOverlayPainterRepaint, ComparesDataByValueAndNumbersNumerically) {
    const auto a = textData("Same");
    const auto b = textData("Same");
    // Two separate objects, so the next line can only pass by comparing their contents.
    ASSERT_NE(a, b);
    EXPECT_FALSE(TextOverlayPainter(a, kRest, 100).needsRepaint(TextOverlayPainter(b, kRest, 100)));
    EXPECT_FALSE(TextOverlayPainter(a, {0.0, 10}, 100).needsRepaint(TextOverlayPainter(a, {-0.0, 10}, 100)));
    EXPECT_TRUE(TextOverlayPainter(a, kRest, 100).needsRepaint(TextOverlayPainter(textData("Other"), kRest, 100)));
    EXPECT_TRUE(TextOverlayPainter(a, {1, 3000}, 100).needsRepaint(TextOverlayPainter(a, {1, 3001}, 100)));
    EXPECT_TRUE(TextOverlayPainter(a, kRest, 100).needsRepaint(TextOverlayPainter(a, kRest, 101)));
    const double nan = std::nan("");
    // NaN differs from itself, so two such painters count as changed each time.
    EXPECT_TRUE(TextOverlayPainter(a, kRest, nan).needsRepaint(TextOverlayPainter(a, kRest, nan)));
}

// Another instant of the clip draws again only where the look changes with time: the frames of a
// title held still are the same picture, so an export draws it once.
TEST(TextOverlayPainterRepaint, AnotherInstantRepaintsOnlyWhileTheLookMoves) {
    const auto still = textData("Title");
    const auto fading =
        textData("Title", {}, {.inAnim = inSpec(TextAnimKind::fade, 500), .outAnim = inSpec(TextAnimKind::fade, 500)});
    const auto waving = textData("Title", {}, {.loopAnim = TextLoopSpec().copyWith({.kind = TextLoopKind::wave})});
    const auto shaking = textData("Title", {}, {.inAnim = inSpec(TextAnimKind::shake, 3000)});
    const auto glitching = textData("Title", {}, {.inAnim = inSpec(TextAnimKind::glitch, 3000)});
    struct Case {
        const char* name;
        TextOverlayData::Ptr data;
        double fromMs;
        double toMs;
        bool repaints;
    };
    // In a clip of 3000 ms with fades of 500 ms the hold runs from 500 to 2500, so 1000 and 2000
    // lie in it while 400 and 2800 fall in a fade.
    const Case cases[] = {
        {"still text, any two instants", still, 1, 2900, false},
        {"fade, both in the hold", fading, 1000, 2000, false},
        {"fade, during the fade in", fading, 100, 200, true},
        {"fade, from the fade's end into the hold", fading, 400, 1000, true},
        {"fade, into the fade out", fading, 1000, 2800, true},
        {"wave loop", waving, 1000, 1100, true},
        {"shake in", shaking, 1000, 1100, true},
        {"glitch in", glitching, 1000, 1100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextOverlayPainter before(c.data, {c.fromMs, 3000}, 100);
        const TextOverlayPainter after(c.data, {c.toMs, 3000}, 100);
        EXPECT_EQ(after.needsRepaint(before), c.repaints);
        if (!c.repaints) {
            // A "no" has to be true of the pixels: both instants are painted and must match.
            EXPECT_EQ(render(c.data, {c.toMs, 3000}, 100, QSize(120, 40)),
                      render(c.data, {c.fromMs, 3000}, 100, QSize(120, 40)));
        }
    }
}

// Where a click lands in a centred text on a 300 × 100 card: the caret nearest the point, on the
// side of each character the point falls.
TEST(TextOffsetAt, ClicksOnCentredTextLandOnTheNearestCaret) {
    const TextOverlayData::Ptr data = textData(
        "abcd",
        {.fontSizeFrac = 0.3, .align = TextOverlayAlign::center, .background = std::optional<TextBackgroundStyle>()});
    const TextOverlayStyle& style = *data->style();
    const QSizeF card(300, 100);
    const TextClipTiming timing{0, 1};
    // The laid-out text at rest, for the character boxes.
    const TextLayers layers =
        buildTextLayers(QStringLiteral("abcd"), style, TextAnimState::neutral(), 30.0, 300.0, std::hypot(300.0, 100.0));
    // With 40 to 200 px of text on a 300 px card at least 50 px stay free on each side, so x = 5
    // and x = 295 are outside it.
    ASSERT_GT(layers.width(), 40.0);
    ASSERT_LT(layers.width(), 200.0);
    // The centred text's top left corner; moving the layout's boxes by it gives card coordinates.
    const QPointF origin((300 - layers.width()) / 2, (100 - layers.height()) / 2);
    const QRectF last = layers.layout->boxesForRange(3, 4).at(0).translated(origin);
    const QRectF first = layers.layout->boxesForRange(0, 1).at(0).translated(origin);
    const double midY = 50;
    const struct {
        const char* what;
        QPointF at;
        // Offsets count the gaps between characters: 0 is before "a", 3 between "c" and "d", 4 the
        // end of the text.
        int offset;
    } rows[] = {
        {"left of the text", {5, midY}, 0},
        {"left half of the first character", {first.left() + first.width() * 0.25, midY}, 0},
        {"right half of the first character", {first.right() - first.width() * 0.25, midY}, 1},
        {"left half of the last character", {last.left() + last.width() * 0.25, midY}, 3},
        {"right half of the last character", {last.right() - last.width() * 0.25, midY}, 4},
        {"right of the text", {295, midY}, 4},
        {"above the text, over the last character's right half", {last.right() - last.width() * 0.25, 1}, 4},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TextOverlayPainter::textOffsetAt(card, *data, timing, 100, row.at), row.offset) << row.what;
    }
    const TextOverlayData::Ptr empty = data->copyWith({.content = std::string()});
    // With nothing to click on, whether no text, no card width or no text size, the answer is the
    // start.
    EXPECT_EQ(TextOverlayPainter::textOffsetAt(card, *empty, timing, 100, {150, 50}), 0);
    EXPECT_EQ(TextOverlayPainter::textOffsetAt(QSizeF(0, 100), *data, timing, 100, {150, 50}), 0);
    EXPECT_EQ(TextOverlayPainter::textOffsetAt(card, *data, timing, 0, {150, 50}), 0);
}

}  // namespace
}  // namespace orvelle
