/*
 * Holds a direct image blend to the result of QPainter::drawImage, pixel for pixel. Generated
 * pictures serve as source and ground for the cases the blend takes on. For painter states or
 * target formats it does not handle, it must return false and leave the target untouched, so the
 * caller can still draw through the painter.
 */
#include "canvas/paint/image_over_image.h"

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
    // The pixels follow from the seed alone, so a failing case repeats exactly. They are built as
    // ARGB32 premultiplied, where one 32-bit word is one pixel, and converted to the wanted format
    // at the end.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Two bits choose the kind: one value in four is opaque, one is empty, and the other
            // two take their alpha from eight further bits.
            const uint32_t kind = (state >> 28) % 4;
            const uint32_t alpha = kind == 0 ? 255u : (kind == 1 ? 0u : (state >> 20) & 0xffu);
            // Scaling by alpha keeps each channel at or below it, as premultiplied pixels require:
            // a raw 200 at alpha 128 becomes 25600 / 255 = 100.
            const auto channel = [&](int shift) { return (((state >> shift) & 0xffu) * alpha) / 255u; };
            line[x] = (alpha << 24) | (channel(4) << 16) | (channel(10) << 8) | channel(16);
        }
    }
    return image.convertToFormat(format);
}

TEST(ImageOverImage, BlendsAsTheRasterEngineDoes) {
    const struct {
        const char* name;
        QImage::Format format;
        QPoint at;
    } cases[] = {
        {"canvas format inside", QImage::Format_RGBA8888_Premultiplied, QPoint(7, 5)},
        {"canvas format past the top left", QImage::Format_RGBA8888_Premultiplied, QPoint(-13, -9)},
        {"canvas format past the bottom right", QImage::Format_RGBA8888_Premultiplied, QPoint(40, 30)},
        {"ARGB inside", QImage::Format_ARGB32_Premultiplied, QPoint(3, 11)},
        {"wholly outside", QImage::Format_RGBA8888_Premultiplied, QPoint(200, 0)},
    };
    // The source is 37 × 29 on a 64 × 48 target, so at (-13, -9) only its last 24 × 20 pixels
    // land, and at (40, 30) only its first 24 × 18.
    for (const auto& c : cases) {
        const QImage source = mixedImage(37, 29, c.format, 11u);
        QImage ours = mixedImage(64, 48, c.format, 5u);
        QImage theirs = ours.copy();
        {
            QPainter painter(&ours);
            // True is expected even when the source lies wholly outside: there is nothing to draw,
            // but the case still counts as handled.
            EXPECT_TRUE(blendImageOverImage(painter, c.at, source)) << c.name;
        }
        {
            QPainter painter(&theirs);
            painter.drawImage(c.at, source);
        }
        // No tolerance: the blend has to round exactly as the raster engine does.
        EXPECT_EQ(testing::compareImages(ours, theirs, 0).differingPixels, 0) << c.name;
    }
}

TEST(ImageOverImage, LeavesToThePainterWhatItWouldChange) {
    const QImage source = mixedImage(16, 16, QImage::Format_RGBA8888_Premultiplied, 3u);
    const struct {
        const char* name;
        QImage::Format target;
        std::function<void(QPainter&)> set;
    } cases[] = {
        {"a clip", QImage::Format_RGBA8888_Premultiplied,
         [](QPainter& painter) { painter.setClipRect(QRect(0, 0, 8, 8)); }},
        {"an opacity", QImage::Format_RGBA8888_Premultiplied, [](QPainter& painter) { painter.setOpacity(0.5); }},
        {"another composition", QImage::Format_RGBA8888_Premultiplied,
         [](QPainter& painter) { painter.setCompositionMode(QPainter::CompositionMode_Plus); }},
        {"another format", QImage::Format_ARGB32_Premultiplied, [](QPainter&) {}},
        {"a format that is not premultiplied", QImage::Format_RGBA8888, [](QPainter&) {}},
    };
    // Each case departs from a plain blend in one respect, so a refusal points to that setting or
    // format.
    for (const auto& c : cases) {
        QImage target(32, 32, c.target);
        target.fill(Qt::transparent);
        const QImage before = target.copy();
        QPainter painter(&target);
        c.set(painter);
        EXPECT_FALSE(blendImageOverImage(painter, QPoint(2, 2), source)) << c.name;
        painter.end();
        // A refusal has to come before the first pixel is written, or the caller's own draw would
        // blend over a partial result.
        EXPECT_EQ(target, before) << c.name;
    }
}

}  // namespace
}  // namespace orvelle
