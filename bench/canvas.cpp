// Speed of the canvas layer: blur, colour matrix, text with shadows, recorded-picture replay, and
// fills in our image format against Qt's native one.
#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/canvas_picture.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/font_registry.h"

namespace orvelle {
namespace {

// Each benchmark prepares its input ahead of the loop, and only the loop body is timed. The blur
// and colour-matrix runs start from busyImage(), which clears the uninitialised QImage to
// transparent and lays 40 translucent ellipses at fixed places, so every run starts from the same
// pixels. The drawing runs open their QPainter inside the loop, so its setup and end count too.
// main() creates the application and loads the fonts before any benchmark runs, because text
// layout needs both.
QImage busyImage(int width, int height, QImage::Format format = QImage::Format_RGBA8888_Premultiplied) {
    QImage image(width, height, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        // Alpha climbs from 60 to 216 over the 40 ellipses, and the hue wraps round the wheel: i =
        // 10 gives 370 % 360 = 10.
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 200, 230, 60 + i * 4));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF((i * 97) % width, (i * 61) % height), width / 10.0, height / 12.0);
    }
    return image;
}

void blurSigma8On512(benchmark::State& state) {
    QImage image = busyImage(512, 512);
    for (auto _ : state) {
        blurImage(image, 8.0, 8.0);
        // constBits() reads the pixels without detaching; bits() could deep-copy a shared image
        // and add that to the time.
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(blurSigma8On512)->Unit(benchmark::kMillisecond);

// This image has about 7.9 times the pixels of the 512 one and three times its sigma, so the two
// times differ for both reasons.
void blurSigma24On1080p(benchmark::State& state) {
    QImage image = busyImage(1920, 1080);
    for (auto _ : state) {
        blurImage(image, 24.0, 24.0);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(blurSigma24On1080p)->Unit(benchmark::kMillisecond);

void colorMatrixOn512(benchmark::State& state) {
    QImage image = busyImage(512, 512);
    // Read as rows of five, each colour keeps 0.9 of itself, takes 0.1 of another and adds 4: red
    // 100 with green 200 gives 90 + 20 + 4 = 114. Alpha is unchanged.
    const auto filter =
        ColorFilter::colorMatrix({0.9f, 0.1f, 0, 0, 4, 0, 0.9f, 0.1f, 0, 4, 0.1f, 0, 0.9f, 0, 4, 0, 0, 0, 1, 0});
    for (auto _ : state) {
        applyColorFilter(image, filter);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(colorMatrixOn512)->Unit(benchmark::kMillisecond);

void textLineWithTwoBlurredShadows(benchmark::State& state) {
    CanvasTextStyle style;
    style.fontSize = 48.0;
    style.fontWeight = 700;
    style.color = 0xFFFFFFFFu;
    // Built once outside the loop, so shaping the text is left to textLineLayout and only drawing
    // is timed here.
    const CanvasTextLayout layout(QStringLiteral("Altitude 1234 m ahead"), style);  // 20 glyphs
    const std::vector<TextShadow> shadows = {TextShadow{0xB3000000u, QPointF(1.4, 2.4), 3.8},
                                             TextShadow{0xFF6EE7FFu, QPointF(0, 0), 12.0}};
    QImage image = makeCanvasImage(720, 120);
    for (auto _ : state) {
        QPainter painter(&image);
        Canvas canvas(painter);
        drawTextWithShadows(canvas, layout, QPointF(20, 20), shadows);
    }
}
BENCHMARK(textLineWithTwoBlurredShadows)->Unit(benchmark::kMillisecond);

void textLineLayout(benchmark::State& state) {
    CanvasTextStyle style;
    style.fontSize = 48.0;
    for (auto _ : state) {
        const CanvasTextLayout layout(QStringLiteral("Altitude 1234 m ahead"), style);
        benchmark::DoNotOptimize(layout.width());
    }
}
BENCHMARK(textLineLayout)->Unit(benchmark::kMillisecond);

void rasterReplayOf1080Picture(benchmark::State& state) {
    const QRectF dial(0, 0, 1080, 1080);
    const auto picture = recordPicture(dial, [](Canvas& canvas) {
        QPainter& p = canvas.painter();
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(20, 30, 40));
        p.setPen(QPen(Qt::white, 12));
        p.drawEllipse(QRectF(30, 30, 1020, 1020));
        p.translate(540, 540);
        // 72 turns of 5 degrees make the full circle. Every sixth tick is 60 long (480 to 420),
        // the others 30.
        for (int i = 0; i < 72; ++i) {
            p.drawLine(QPointF(0, -480), QPointF(0, i % 6 == 0 ? -420 : -450));
            p.rotate(5);
        }
    });
    QImage image = makeCanvasImage(1080, 1080);
    for (auto _ : state) {
        QPainter painter(&image);
        Canvas canvas(painter);
        picture->draw(canvas);
    }
}
BENCHMARK(rasterReplayOf1080Picture)->Unit(benchmark::kMillisecond);

void fills(benchmark::State& state, QImage::Format format) {
    QImage image(1920, 1080, format);
    for (auto _ : state) {
        // Clearing is part of the timed work. The previous pass's painter has already ended with
        // its scope, so nothing is painting on the image here.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 50; ++i) {
            painter.fillRect(QRectF(i * 30.5, i * 17.25, 400, 200), QColor(200, 100, 50, 180));
            painter.setBrush(QColor(50, 100, 200, 200));
            painter.drawEllipse(QPointF(i * 35.0, 540), 120, 90);
        }
    }
}
BENCHMARK_CAPTURE(fills, rgba8888Premultiplied, QImage::Format_RGBA8888_Premultiplied)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fills, argb32Premultiplied, QImage::Format_ARGB32_Premultiplied)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    // Qt picks its platform plugin while constructing QGuiApplication, so this must come first for
    // the program to run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The benchmarks sit in bench/ beside bin/, where the program and its fonts are.
    orvelle::loadBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data/assets/fonts"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
