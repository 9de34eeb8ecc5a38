#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "timeline_panel/paint/clip_box_pictures.h"

namespace orvelle {
namespace {

// A rounded box with a border and a diagonal line across its whole width, so every column of a
// picture differs from its neighbours; the line's square caps reach 1 px past the box.
void paintSample(QPainter& painter, const QRectF& box) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xFF22D3EE), 1.0));
    painter.setBrush(QColor(40, 90, 200, 180));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6.0, 6.0);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2.0));
    painter.drawLine(box.topLeft(), box.bottomRight());
}

QImage blank(int width) {
    QImage image(width, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xFF0F1624));
    return image;
}

// The largest difference of any channel between two images of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

TEST(ClipBoxPictures, ABoxFromItsPictureLooksAsDrawnAndIsDrawnOnce) {
    // A box within one picture, one just over the width of one, and one kept in many columns,
    // each at a scroll that is not a whole column (as the view translates its painter).
    struct Case {
        const char* name;
        double width;
        double scroll;
    };
    for (const Case& c : {Case{"one picture wider than a column", 650.0, 0.0}, Case{"just over one picture", 730.0, 37.0},
                          Case{"many columns", 2600.0, 1210.0}}) {
        SCOPED_TRACE(c.name);
        const QRectF box(8.0 + c.scroll, 6.0, c.width, 48.0);
        const QString look = QStringLiteral("sample|") + QString::fromLatin1(c.name);
        QImage direct = blank(1000);
        {
            QPainter painter(&direct);
            painter.translate(-c.scroll, 0.0);
            painter.setClipRect(QRectF(c.scroll, 0.0, 1000.0, 60.0));
            paintSample(painter, box);
        }
        const int64_t drawnBefore = ClipBoxPictures::drawnPictures();
        QImage kept = blank(1000);
        for (int paint = 0; paint < 2; ++paint) {
            kept = blank(1000);
            QPainter painter(&kept);
            painter.translate(-c.scroll, 0.0);
            painter.setClipRect(QRectF(c.scroll, 0.0, 1000.0, 60.0));
            ClipBoxPictures::draw(painter, box, look, paintSample, QMarginsF(2.0, 2.0, 2.0, 2.0));
        }
        // Anti-aliased edges land within rounding of the direct drawing.
        EXPECT_LE(largestDifference(direct, kept), 6);
        // Only the pictures in view are drawn, and only the first time: 1000 px of view meets at
        // most three columns of 512 px.
        const int64_t drawn = ClipBoxPictures::drawnPictures() - drawnBefore;
        EXPECT_GE(drawn, 1);
        EXPECT_LE(drawn, c.width <= ClipBoxPictures::kMaxPictureWidthPx ? 1 : 3);
    }
}

}  // namespace
}  // namespace orvelle
