#include "canvas/paint/canvas.h"
#include "support/not_a_number.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace orvelle {
namespace {

using orvelle::testing::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The premultiplied RGBA bytes of one pixel.
struct Bytes {
    int r, g, b, a;
    bool operator==(const Bytes&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bytes& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

Bytes pixelAt(const QImage& image, int x, int y) {
    const uchar* p = image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// One pixel: a background, then a layer holding one colour composited with `paint`.
Bytes compositeOne(const QColor& background, const QColor& source, const LayerPaint& paint) {
    QImage image = makeCanvasImage(1, 1);
    image.fill(background);
    QPainter painter(&image);
    Canvas canvas(painter);
    canvas.saveLayer(QRectF(0, 0, 1, 1), paint);
    canvas.painter().fillRect(QRectF(0, 0, 1, 1), source);
    canvas.restore();
    painter.end();
    return pixelAt(image, 0, 0);
}

TEST(CanvasLayer, CompositesSinglePixelsExactly) {
    struct Case {
        const char* name;
        QColor background;
        QColor source;
        LayerPaint paint;
        Bytes expected;
    };
    LayerPaint half;
    half.opacity = 0.5;
    LayerPaint plus;
    plus.blendMode = QPainter::CompositionMode_Plus;
    LayerPaint screen;
    screen.blendMode = QPainter::CompositionMode_Screen;
    LayerPaint tint;
    tint.colorFilter = ColorFilter::sourceIn(0xFF00FF00u);
    LayerPaint halfTint;
    halfTint.colorFilter = ColorFilter::sourceIn(0x80FF0000u);
    const Case cases[] = {
        // 255 × 0.5 = 127.5 -> 128 alpha, red 128, over nothing.
        {"opacity", Qt::transparent, QColor(255, 0, 0), half, {128, 0, 0, 128}},
        {"plus", QColor(100, 50, 200), QColor(100, 250, 100), plus, {200, 255, 255, 255}},
        // screen: s + d - s d / 255 -> 128 + 64 - 32 = 160
        {"screen", QColor(64, 64, 64), QColor(128, 128, 128), screen, {160, 160, 160, 255}},
        {"source-in tint", Qt::transparent, QColor(255, 0, 0, 255), tint, {0, 255, 0, 255}},
        // A semi-transparent tint keeps the coverage × tint alpha: 128 of 255.
        {"source-in half tint", Qt::transparent, QColor(0, 0, 255, 255), halfTint, {128, 0, 0, 128}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compositeOne(c.background, c.source, c.paint), c.expected) << c.name;
    }
}

double totalAlpha(const QImage& image) {
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += pixelAt(image, x, y).a;
        }
    }
    return sum;
}

// The standard deviation of alpha along x through the middle row's column sums.
double spreadX(const QImage& image) {
    double sum = 0.0;
    double weighted = 0.0;
    std::vector<double> columns(static_cast<size_t>(image.width()), 0.0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            columns[static_cast<size_t>(x)] += pixelAt(image, x, y).a;
        }
    }
    for (int x = 0; x < image.width(); ++x) {
        sum += columns[static_cast<size_t>(x)];
        weighted += columns[static_cast<size_t>(x)] * (x + 0.5);
    }
    const double mean = weighted / sum;
    double variance = 0.0;
    for (int x = 0; x < image.width(); ++x) {
        variance += columns[static_cast<size_t>(x)] * ((x + 0.5 - mean) * (x + 0.5 - mean));
    }
    return std::sqrt(variance / sum);
}

TEST(CanvasLayer, BlurKeepsTotalAlphaAndSpreadsBySigma) {
    for (const double sigma : {1.0, 3.0, 8.0, 20.0}) {
        QImage sharp = makeCanvasImage(201, 201);
        QImage blurred = makeCanvasImage(201, 201);
        for (QImage* image : {&sharp, &blurred}) {
            QPainter painter(image);
            Canvas canvas(painter);
            LayerPaint paint;
            if (image == &blurred) {
                paint.blurSigmaX = sigma;
                paint.blurSigmaY = sigma;
            }
            canvas.saveLayer(QRectF(95, 95, 11, 11), paint);
            canvas.painter().fillRect(QRectF(95, 95, 11, 11), Qt::white);
            canvas.restore();
        }
        EXPECT_NEAR(totalAlpha(blurred) / totalAlpha(sharp), 1.0, 0.01) << sigma;
        // Variances add: the 11-px square has variance 121 / 12.
        const double expected = std::sqrt(121.0 / 12.0 + sigma * sigma);
        EXPECT_NEAR(spreadX(blurred), expected, expected * 0.08) << sigma;
        // Centred: the image stays symmetric.
        EXPECT_NEAR(pixelAt(blurred, 100 - 7, 100).a, pixelAt(blurred, 100 + 7, 100).a, 1) << sigma;
    }
}

TEST(CanvasLayer, BlurSigmaFollowsTheTransform) {
    QImage scaled = makeCanvasImage(120, 120);
    QImage direct = makeCanvasImage(120, 120);
    for (QImage* image : {&scaled, &direct}) {
        QPainter painter(image);
        Canvas canvas(painter);
        LayerPaint paint;
        const bool useScale = image == &scaled;
        if (useScale) {
            painter.scale(2.0, 2.0);
        }
        paint.blurSigmaX = paint.blurSigmaY = useScale ? 3.0 : 6.0;
        const QRectF square = useScale ? QRectF(25, 25, 10, 10) : QRectF(50, 50, 20, 20);
        canvas.saveLayer(square, paint);
        canvas.painter().fillRect(square, Qt::white);
        canvas.restore();
    }
    EXPECT_NEAR(spreadX(scaled), spreadX(direct), 0.05);
}

TEST(CanvasLayer, MatrixKeepsSemiTransparentGreyGrey) {
    // A saturation matrix (luminance weights) maps any grey to itself.
    const float s = 0.3f;
    const float lr = 0.2126f * (1 - s), lg = 0.7152f * (1 - s), lb = 0.0722f * (1 - s);
    const std::array<float, 20> saturation = {lr + s, lg, lb,     0, 0, lr, lg + s, lb, 0, 0,
                                              lr,     lg, lb + s, 0, 0, 0,  0,      0,  1, 0};
    for (const int alpha : {255, 200, 128, 77, 10, 1}) {
        for (const int grey : {0, 40, 128, 201, 255}) {
            LayerPaint paint;
            paint.colorFilter = ColorFilter::colorMatrix(saturation);
            const Bytes result = compositeOne(Qt::transparent, QColor(grey, grey, grey, alpha), paint);
            EXPECT_EQ(result.r, result.g) << grey << " @ " << alpha;
            EXPECT_EQ(result.g, result.b) << grey << " @ " << alpha;
            EXPECT_EQ(result.a, alpha);
            EXPECT_NEAR(result.r, grey * alpha / 255.0, 1.0) << grey << " @ " << alpha;
        }
    }
    // Offsets are in 0..255 units on unpremultiplied colour: a half-transparent black pixel lifted
    // by 100 in red keeps its alpha and carries red 100 premultiplied.
    std::array<float, 20> lift = {1, 0, 0, 0, 100, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    LayerPaint paint;
    paint.colorFilter = ColorFilter::colorMatrix(lift);
    const Bytes lifted = compositeOne(Qt::transparent, QColor(0, 0, 0, 128), paint);
    EXPECT_EQ(lifted, (Bytes{50, 0, 0, 128}));
    // An alpha offset makes even a transparent pixel opaque.
    const std::array<float, 20> solid = {0, 0, 0, 0, 10, 0, 0, 0, 0, 20, 0, 0, 0, 0, 30, 0, 0, 0, 0, 255};
    paint.colorFilter = ColorFilter::colorMatrix(solid);
    EXPECT_EQ(compositeOne(Qt::transparent, Qt::transparent, paint), (Bytes{10, 20, 30, 255}));
}

TEST(CanvasLayer, BadInputDrawsNothingAndLeavesTheCanvasUsable) {
    struct Case {
        const char* name;
        std::optional<QRectF> bounds;
        double opacity;
        double sigma;
    };
    const Case cases[] = {
        {"NaN bounds", QRectF(kNaN, 0, 10, 10), 1.0, 0.0},
        {"infinite size", QRectF(0, 0, kInf, 10), 1.0, 0.0},
        {"NaN sigma", std::nullopt, 1.0, kNaN},
        {"infinite sigma", QRectF(0, 0, 10, 10), 1.0, kInf},
        {"NaN opacity", QRectF(0, 0, 10, 10), kNaN, 0.0},
        {"empty bounds", QRectF(5, 5, 0, 0), 1.0, 0.0},
    };
    for (const auto& c : cases) {
        QImage image = makeCanvasImage(16, 16);
        QPainter painter(&image);
        Canvas canvas(painter);
        LayerPaint paint;
        paint.opacity = c.opacity;
        paint.blurSigmaX = paint.blurSigmaY = c.sigma;
        canvas.saveLayer(c.bounds, paint);
        canvas.painter().fillRect(QRectF(0, 0, 16, 16), Qt::red);
        canvas.restore();
        canvas.painter().fillRect(QRectF(0, 0, 1, 1), Qt::blue);
        painter.end();
        EXPECT_EQ(pixelAt(image, 8, 8), (Bytes{0, 0, 0, 0})) << c.name;
        EXPECT_EQ(pixelAt(image, 0, 0), (Bytes{0, 0, 255, 255})) << c.name;
    }
}

TEST(CanvasLayer, HugeBoundsAndSigmaStayWithinTheClip) {
    QImage image = makeCanvasImage(64, 64);
    QPainter painter(&image);
    Canvas canvas(painter);
    LayerPaint paint;
    paint.blurSigmaX = paint.blurSigmaY = 1.0e12;
    // Would be terabytes if the bounds or the sigma decided the layer's size.
    canvas.saveLayer(QRectF(-1.0e9, -1.0e9, 2.0e9, 2.0e9), paint);
    canvas.painter().fillRect(QRectF(0, 0, 64, 64), Qt::white);
    canvas.restore();
    painter.end();
    // The white spread far past the layer of the clip plus its (capped) margin: all but gone.
    EXPECT_LT(pixelAt(image, 32, 32).a, 8);
}

TEST(CanvasLayer, NestedLayersAndPlainSavesPairUp) {
    QImage image = makeCanvasImage(8, 8);
    QPainter painter(&image);
    {
        Canvas canvas(painter);
        canvas.save();
        canvas.painter().translate(2, 2);
        LayerPaint half;
        half.opacity = 0.5;
        canvas.saveLayer(std::nullopt, half);
        canvas.saveLayer(std::nullopt, half);
        canvas.painter().fillRect(QRectF(0, 0, 1, 1), Qt::white);
        EXPECT_EQ(canvas.saveCount(), 3);
        // Left open on purpose: the canvas closes both layers and the save when it ends.
    }
    painter.end();
    EXPECT_EQ(pixelAt(image, 2, 2), (Bytes{64, 64, 64, 64}));
    EXPECT_EQ(pixelAt(image, 0, 0), (Bytes{0, 0, 0, 0}));
}

// `draw` through a blurred, tinted, faded layer onto a 480 × 270 frame, full size or (`reduced`)
// through drawThroughLayer, which makes a blur of 6 px or more at a reduced size.
QImage blurredFrame(double sigma, bool reduced, const std::function<void(QPainter&)>& draw) {
    QImage image = makeCanvasImage(480, 270);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0.3, 0.6);  // off the reduced grid
    Canvas canvas(painter);
    LayerPaint paint;
    paint.opacity = 0.85;
    paint.blurSigmaX = paint.blurSigmaY = sigma;
    paint.colorFilter = ColorFilter::sourceIn(0xFF40C0FFu);
    const QRectF bounds(20, 20, 440, 230);
    if (reduced) {
        drawThroughLayer(canvas, bounds, paint, [&](Canvas& layer) { draw(layer.painter()); });
    } else {
        canvas.saveLayer(bounds, paint);
        draw(canvas.painter());
        canvas.restore();
    }
    painter.end();
    return image;
}

TEST(CanvasLayer, AWideBlurAtReducedSizeLooksAsAtFullSize) {
    // The reduction must not show: a glow as wide and as bright as the full-size blur gives (within
    // 3 levels on 98 % of the pixels, 6 at most) at sigmas that reduce by 2, 3, 5 and 10. Whole box
    // sizes at the reduced sigma of about 3 made it up to a quarter wider, and up to 16 levels off.
    const std::function<void(QPainter&)> shapes = [](QPainter& p) {
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(QPointF(60.3, 40.0), QPointF(420.0, 70.7));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(380.0, 190.0), 30.0, 30.0);
        p.drawRect(QRectF(90.5, 120.25, 120.0, 50.0));
    };
    for (const double sigma : {6.0, 9.5, 16.0, 31.0}) {
        const QImage full = blurredFrame(sigma, false, shapes);
        const QImage reduced = blurredFrame(sigma, true, shapes);
        int off = 0;
        int worst = 0;
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                const Bytes a = pixelAt(full, x, y);
                const Bytes b = pixelAt(reduced, x, y);
                const int delta =
                    std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
                off += delta > 3 ? 1 : 0;
                worst = std::max(worst, delta);
            }
        }
        EXPECT_LE(off, full.width() * full.height() / 50) << "sigma " << sigma;
        EXPECT_LE(worst, 6) << "sigma " << sigma;
    }
}

TEST(CanvasLayer, MaskBlurSoftensOneShape) {
    QImage image = makeCanvasImage(60, 60);
    QPainter painter(&image);
    Canvas canvas(painter);
    canvas.drawBlurred(QRectF(20, 20, 20, 20), 3.0, [](QPainter& p) { p.fillRect(QRectF(20, 20, 20, 20), Qt::white); });
    canvas.painter().fillRect(QRectF(0, 0, 2, 2), Qt::white);
    painter.end();
    EXPECT_EQ(pixelAt(image, 30, 30).a, 255);
    EXPECT_GT(pixelAt(image, 17, 30).a, 0);    // spread past the edge
    EXPECT_LT(pixelAt(image, 20, 30).a, 200);  // the edge itself softened
    EXPECT_EQ(pixelAt(image, 1, 1).a, 255);    // later drawing is not blurred
}

}  // namespace
}  // namespace orvelle
