#include "canvas/paint/device_pixel_image.h"

#include <cstdint>
#include <functional>

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

// Premultiplied pixels of every kind a kept raster holds: opaque, empty and partly covered, in
// rows that switch between them.
QImage mixedImage(int width, int height, QImage::Format format, uint32_t seed) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t kind = (state >> 28) % 4;
            const uint32_t alpha = kind == 0 ? 255u : (kind == 1 ? 0u : (state >> 20) & 0xffu);
            const auto channel = [&](int shift) { return (((state >> shift) & 0xffu) * alpha) / 255u; };
            line[x] = (alpha << 24) | (channel(4) << 16) | (channel(10) << 8) | channel(16);
        }
    }
    return image.convertToFormat(format);
}

// Against the image drawn as the callers drew it before, under a painter turned and scaled for
// other drawing with smooth pixmap transformation on and placed back at whole device pixels: the
// same bytes, with the painter's clip, opacity and composition applied.
TEST(DevicePixelImage, DrawsTheBytesTheSmoothPathDrew) {
    const struct {
        const char* name;
        QImage::Format format;
        QPoint at;
        std::function<void(QPainter&)> set;
    } cases[] = {
        {"canvas format inside", QImage::Format_RGBA8888_Premultiplied, QPoint(7, 5), [](QPainter&) {}},
        {"canvas format past the top left", QImage::Format_RGBA8888_Premultiplied, QPoint(-13, -9), [](QPainter&) {}},
        {"canvas format past the bottom right", QImage::Format_RGBA8888_Premultiplied, QPoint(40, 30),
         [](QPainter&) {}},
        {"ARGB inside", QImage::Format_ARGB32_Premultiplied, QPoint(3, 11), [](QPainter&) {}},
        {"wholly outside", QImage::Format_RGBA8888_Premultiplied, QPoint(200, 0), [](QPainter&) {}},
        {"under a round clip", QImage::Format_RGBA8888_Premultiplied, QPoint(7, 5),
         [](QPainter& painter) {
             QPainterPath round;
             round.addEllipse(QPointF(24, 20), 15, 12);
             painter.setClipPath(round);
         }},
        {"at an opacity", QImage::Format_RGBA8888_Premultiplied, QPoint(7, 5),
         [](QPainter& painter) { painter.setOpacity(0.45); }},
        {"added", QImage::Format_RGBA8888_Premultiplied, QPoint(7, 5),
         [](QPainter& painter) { painter.setCompositionMode(QPainter::CompositionMode_Plus); }},
    };
    for (const auto& c : cases) {
        const QImage source = mixedImage(37, 29, c.format, 11u);
        QImage ours = mixedImage(64, 48, c.format, 5u);
        QImage before = ours.copy();
        {
            QPainter painter(&ours);
            c.set(painter);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            painter.translate(10.25, 3.5);
            painter.rotate(30.0);
            drawImageAtDevicePixel(painter, c.at, source);
            // The painter's own state is left as it was.
            EXPECT_TRUE(painter.testRenderHint(QPainter::SmoothPixmapTransform)) << c.name;
            EXPECT_EQ(painter.transform().type(), QTransform::TxRotate) << c.name;
        }
        {
            QPainter painter(&before);
            c.set(painter);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            painter.drawImage(c.at, source);
        }
        EXPECT_EQ(testing::compareImages(ours, before, 0).differingPixels, 0) << c.name;
    }
}

}  // namespace
}  // namespace orvelle
