#include <memory>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/kept_painter_picture.h"
#include "canvas/paint/repaint_notifier.h"
#include "canvas/view/painter_layer.h"

namespace orvelle {
namespace {

// Fills its canvas with one colour; its repaint test answers what it was told.
class ProbePainter : public CanvasPainter {
public:
    ProbePainter(QRgb color, bool repaint, const RepaintNotifier* notifier = nullptr)
        : color_(color), repaint_(repaint), notifier_(notifier) {}
    void paint(Canvas& canvas, const QSizeF& size) const override {
        canvas.painter().fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(color_));
    }
    const RepaintNotifier* repaintNotifier() const override { return notifier_; }

protected:
    bool shouldRepaint(const CanvasPainter&) const override { return repaint_; }

private:
    QRgb color_;
    bool repaint_;
    const RepaintNotifier* notifier_;
};

class OtherProbePainter : public ProbePainter {
public:
    using ProbePainter::ProbePainter;
};

QRgb centre(const QImage& image) {
    return image.pixel(image.width() / 2, image.height() / 2);
}

}  // namespace

TEST(PainterLayer, DrawsANewPainterOnlyWhenItMust) {
    PainterLayer layer;
    layer.resize(40, 30);
    EXPECT_TRUE(layer.currentPicture().isNull());  // no painter: nothing drawn
    EXPECT_EQ(layer.paintRuns(), 0);

    layer.setPainter(std::make_shared<ProbePainter>(0xFFFF0000, true));
    EXPECT_EQ(centre(layer.currentPicture()), 0xFFFF0000u);
    EXPECT_EQ(layer.paintRuns(), 1);

    // The test refuses: the kept picture stays, even though the new painter would draw blue.
    layer.setPainter(std::make_shared<ProbePainter>(0xFF0000FF, false));
    EXPECT_EQ(centre(layer.currentPicture()), 0xFFFF0000u);
    EXPECT_EQ(layer.paintRuns(), 1);

    // The test says yes.
    layer.setPainter(std::make_shared<ProbePainter>(0xFF00FF00, true));
    EXPECT_EQ(centre(layer.currentPicture()), 0xFF00FF00u);
    EXPECT_EQ(layer.paintRuns(), 2);

    // Another class always draws, whatever its test would answer.
    layer.setPainter(std::make_shared<OtherProbePainter>(0xFF0000FF, false));
    EXPECT_EQ(centre(layer.currentPicture()), 0xFF0000FFu);
    EXPECT_EQ(layer.paintRuns(), 3);

    // A new size draws the painter in place again.
    layer.resize(50, 30);
    EXPECT_EQ(layer.currentPicture().size(), QSize(50, 30));
    EXPECT_EQ(layer.paintRuns(), 4);

    // After no painter, any painter draws.
    layer.setPainter(nullptr);
    EXPECT_TRUE(layer.currentPicture().isNull());
    layer.setPainter(std::make_shared<OtherProbePainter>(0xFF00FF00, false));
    EXPECT_EQ(centre(layer.currentPicture()), 0xFF00FF00u);
}

TEST(PainterLayer, RepaintSignalDrawsTheSamePainterAgain) {
    RepaintNotifier notifier;
    RepaintNotifier other;
    PainterLayer layer;
    layer.resize(20, 20);
    layer.setPainter(std::make_shared<ProbePainter>(0xFFFF0000, false, &notifier));
    layer.currentPicture();
    EXPECT_EQ(layer.paintRuns(), 1);
    notifier.notify();
    layer.currentPicture();
    EXPECT_EQ(layer.paintRuns(), 2);
    layer.currentPicture();
    EXPECT_EQ(layer.paintRuns(), 2);

    // Only the notifier of the painter in place counts.
    layer.setPainter(std::make_shared<ProbePainter>(0xFFFF0000, false, &other));
    notifier.notify();
    layer.currentPicture();
    EXPECT_EQ(layer.paintRuns(), 2);
    other.notify();
    layer.currentPicture();
    EXPECT_EQ(layer.paintRuns(), 3);
}

TEST(KeptPainterPicture, PictureAtTheDevicePixelRatio) {
    KeptPainterPicture kept;
    kept.setPainter(std::make_shared<ProbePainter>(0xFFFF0000, false));
    const QImage picture = kept.picture(QSizeF(10, 8), 2.0);
    EXPECT_EQ(picture.size(), QSize(20, 16));
    EXPECT_EQ(picture.devicePixelRatio(), 2.0);
    EXPECT_EQ(picture.pixel(19, 15), 0xFFFF0000u);
    kept.picture(QSizeF(10, 8), 2.0);
    EXPECT_EQ(kept.paintRuns(), 1);
    kept.picture(QSizeF(10, 8), 1.0);
    EXPECT_EQ(kept.paintRuns(), 2);
    // No room, or nonsense sizes: no picture and no painting.
    for (const QSizeF size : {QSizeF(0, 8), QSizeF(10, -1), QSizeF(std::nan(""), 8), QSizeF(1e9, 8)}) {
        EXPECT_TRUE(kept.picture(size, 1.0).isNull());
    }
    EXPECT_EQ(kept.paintRuns(), 2);
}

}  // namespace orvelle
