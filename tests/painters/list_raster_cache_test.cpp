#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/list_raster_cache.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

// Ink in scattered places of a mostly clear layer, as a card's still parts lie: a disc in a
// corner, a hairline across the middle, single pixels at the far edges and just past a band of
// rows, and two marks closer than the gap that joins them.
void scatteredInk(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 80, 40, 200));
    painter.drawEllipse(QPointF(14.3, 12.6), 9.0, 7.5);
    painter.setPen(QPen(QColor(40, 220, 255, 160), 0.7));
    painter.drawLine(QPointF(3.0, 60.5), QPointF(290.0, 61.2));
    painter.fillRect(QRectF(299, 0, 1, 1), QColor(255, 255, 255));
    painter.fillRect(QRectF(0, 16, 1, 1), QColor(0, 255, 0, 90));
    painter.fillRect(QRectF(150, 179, 1, 1), QColor(255, 0, 255));
    painter.fillRect(QRectF(200.5, 120.25, 6, 3), QColor(250, 250, 120, 140));
    painter.fillRect(QRectF(220.0, 121.0, 4, 2), QColor(250, 250, 120, 140));
}

QImage picture(const QSize& size, QImage::Format format) {
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter qp(&image);
    qp.fillRect(QRect(0, 0, size.width(), size.height() / 2), QColor(30, 40, 55));
    qp.fillRect(QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2),
                QColor(120, 90, 60, 180));
    return image;
}

// Only the raster's inked rectangles are laid; the picture is the whole raster laid, to the bit,
// at whole and fractional places, and under a blend where a clear pixel counts (Source) the whole
// raster is laid still.
TEST(ListRasterCache, LaysOnlyWhatHoldsInkAndChangesNoPixel) {
    // The preview's canvas of RGBA bytes and the export's ARGB32 one: the raster is drawn in the
    // target's format.
    struct Case {
        QPointF at;
        QPainter::CompositionMode mode;
        QImage::Format format;
    };
    constexpr QImage::Format kRgba = QImage::Format_RGBA8888_Premultiplied;
    constexpr QImage::Format kArgb32 = QImage::Format_ARGB32_Premultiplied;
    const Case cases[] = {
        {{0.0, 0.0}, QPainter::CompositionMode_SourceOver, kRgba},
        {{7.0, 3.0}, QPainter::CompositionMode_SourceOver, kRgba},
        {{5.25, 2.5}, QPainter::CompositionMode_SourceOver, kRgba},
        {{4.0, 4.0}, QPainter::CompositionMode_Source, kRgba},
        {{0.0, 0.0}, QPainter::CompositionMode_SourceOver, kArgb32},
        {{5.25, 2.5}, QPainter::CompositionMode_SourceOver, kArgb32},
        {{4.0, 4.0}, QPainter::CompositionMode_Source, kArgb32},
    };
    const QSizeF size(300, 180);
    const QSize imageSize(320, 190);
    for (const Case& c : cases) {
        ListRasterCache rasters(2);
        const auto through = [&](QImage& image) {
            QPainter qp(&image);
            qp.translate(c.at);
            qp.setCompositionMode(c.mode);
            EXPECT_TRUE(rasters.drawThroughRaster(qp, size, {}, "ink", scatteredInk));
        };
        QImage laid = picture(imageSize, c.format);
        through(laid);
        // What the raster holds: the drawing on a clear image at the same place.
        QImage alone(imageSize, c.format);
        alone.fill(Qt::transparent);
        {
            QPainter qp(&alone);
            qp.translate(c.at);
            scatteredInk(qp);
        }
        QImage whole = picture(imageSize, c.format);
        {
            QPainter qp(&whole);
            qp.setCompositionMode(c.mode);
            // The raster covers the box from the device pixel at or left of and above its place.
            const QPointF corner(std::floor(c.at.x()), std::floor(c.at.y()));
            const QRectF raster(corner, QSizeF(std::ceil(c.at.x() - corner.x() + size.width()),
                                               std::ceil(c.at.y() - corner.y() + size.height())));
            qp.drawImage(corner, alone, raster);
        }
        const QString name = QStringLiteral("list_raster_ink_%1_%2_%3")
                                 .arg(c.at.x())
                                 .arg(static_cast<int>(c.mode))
                                 .arg(static_cast<int>(c.format));
        EXPECT_TRUE(testing::imagesMatch(laid, whole, 0, 0.0, name)) << name.toStdString();
    }
}

}  // namespace
}  // namespace orvelle
