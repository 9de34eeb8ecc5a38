#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_picture.h"
#include "painters/paint/driving_g_force_painter.h"
#include "painters/paint/map_overlay_preview_painter.h"
#include "painters/paint/track_outline_painter.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"
#include "painter_ops.h"
#include "support/not_a_number.h"

namespace orvelle {
namespace {

using Op = testing::PaintOpLog::Op;

using orvelle::testing::kNaN;

using testing::nearPoint;
using testing::ofKind;
using testing::Route;
using testing::textsOf;

std::vector<Op> overlayGraphsOpsOf(const CanvasPainter& painter, const QSizeF& size, Route route = Route::recorded) {
    return testing::opsOf([&](Canvas& canvas) { painter.paint(canvas, size); }, size, route);
}

QColor argb(ArgbColor color) {
    return QColor::fromRgba(color);
}

TEST(DrivingGForcePainter, DotRingReadoutAndCaption) {
    struct Case {
        std::optional<DrivingGForce> force;
        bool dot;
        QPointF at;
        ArgbColor accent;     // dot and, when amber, ring and caption
        ArgbColor readout;    // colour of the big number
        double readoutWidth;  // of the number's ink, roughly: "0.40 G" against "— G"
    };
    const ArgbColor cyan = 0xFF7DE8EDu;
    const ArgbColor amber = 0xFFFFBC74u;
    const ArgbColor muted = 0xFF91A7B8u;
    const ArgbColor bright = 0xFFF5FAFFu;
    const Case cases[] = {
        {DrivingGForce{0.32, -0.24}, true, QPointF(96, 94), cyan, bright, 0},
        {DrivingGForce{0, -1.5}, true, QPointF(120, 37), amber, bright, 0},
        {DrivingGForce{1, 0}, true, QPointF(45, 112), cyan, bright, 0},
        {DrivingGForce{0, 0}, true, QPointF(120, 112), cyan, bright, 0},
        {DrivingGForce{-0.6, 0.8}, true, QPointF(165, 172), cyan, bright, 0},
        {std::nullopt, false, {}, cyan, muted, 0},
        {DrivingGForce{kNaN, 0.2}, false, {}, cyan, muted, 0},
    };
    for (const Case& c : cases) {
        const DrivingGForcePainter painter(c.force);
        const auto ellipses = ofKind(overlayGraphsOpsOf(painter, QSizeF(240, 280), Route::direct), QStringLiteral("ellipse"));
        // Face, two rings, centre dot, then the g dot's four circles.
        ASSERT_EQ(ellipses.size(), c.dot ? 8u : 4u);
        const bool over = c.accent == amber;
        EXPECT_EQ(ellipses[2].penColor, argb(over ? amber : 0xFF415461u));
        if (c.dot) {
            for (size_t i = 4; i < 8; ++i) {
                EXPECT_TRUE(nearPoint(ellipses[i].deviceBounds.center(), c.at)) << i;
            }
            EXPECT_EQ(ellipses[6].brushColor, argb(c.accent));
            EXPECT_EQ(ellipses[4].brushColor, argb(colorWithOpacity(c.accent, 0.1)));
            EXPECT_EQ(ellipses[7].brushColor, argb(bright));
        }
        // Six labels, the readout, the caption: the caption lowest, the readout above it.
        auto texts = textsOf(overlayGraphsOpsOf(painter, QSizeF(240, 280)));
        ASSERT_GE(texts.size(), 8u);
        std::stable_sort(texts.begin(), texts.end(), [](const Op& a, const Op& b) {
            return a.deviceBounds.center().y() < b.deviceBounds.center().y();
        });
        const Op& readout = texts[texts.size() - 2];
        const Op& caption = texts.back();
        EXPECT_EQ(readout.brushColor, argb(c.readout));
        EXPECT_EQ(caption.brushColor, argb(over ? amber : muted));
        EXPECT_NEAR(readout.deviceBounds.center().x(), 120, 3);
        // "HORIZONTAL G · GPS EST." is more than twice as wide as "GPS NEEDED".
        EXPECT_EQ(caption.deviceBounds.width() > 120, c.dot);
    }
}

TEST(DrivingGForcePainter, FitsTheCardAndShrinksWideLabels) {
    // A wide canvas scales by its height and centres the card.
    const auto wide =
        ofKind(overlayGraphsOpsOf(DrivingGForcePainter(std::nullopt), QSizeF(480, 140), Route::direct), QStringLiteral("ellipse"));
    ASSERT_FALSE(wide.empty());
    EXPECT_TRUE(nearPoint(wide[0].deviceBounds.center(), QPointF(240, 56)));
    EXPECT_NEAR(wide[0].deviceBounds.width(), 75, 1e-9);
    for (const QSizeF size : {QSizeF(0, 100), QSizeF(100, -1), QSizeF(kNaN, 100)}) {
        EXPECT_TRUE(overlayGraphsOpsOf(DrivingGForcePainter(DrivingGForce{0.1, 0.1}), size, Route::direct).empty());
    }

    const auto label = [](const QString& text) {
        const auto ops =
            testing::opsOf([&](Canvas& canvas) { drawCenteredLabel(canvas, text, QPointF(200, 50), 0xFFFFFFFFu, 34); },
                           QSizeF(400, 100), Route::recorded);
        QRectF ink;
        for (const Op& op : textsOf(ops)) {
            ink |= op.deviceBounds;
        }
        return ink;
    };
    const QRectF shrunk = label(QStringLiteral("1234567890.12 G"));  // 15 monospace figures at 34: over 214
    EXPECT_LE(shrunk.width(), 214.0);
    EXPECT_GT(shrunk.width(), 200.0);
    EXPECT_NEAR(shrunk.center().x(), 200, 1.0);
    const QRectF kept = label(QStringLiteral("0.40 G"));
    EXPECT_LT(kept.width(), 140.0);
    EXPECT_GT(kept.height(), shrunk.height());  // the short one keeps its full size
}

// On the frames of the preview and the export the card, dial and labels (all but the figure) are
// laid from a raster kept per size, place within a pixel and state, under the dot drawn each frame. Against the
// whole gauge drawn directly by the raster engine in the export's format (on a pixmap, which no
// kept raster serves) at the export's sizes and places within a pixel: the raster is drawn in the
// canvas's RGBA bytes and the card's gradient is evaluated at other device positions, so a few
// pixels may differ by a level (measured: at most 1, at under 0.7 % of the inked pixels).
TEST(DrivingGForcePainter, KeptStillLayerMatchesTheDirectDrawing) {
    struct Case {
        QSizeF size;
        QPointF at;
        std::optional<DrivingGForce> force;
    };
    const Case cases[] = {
        {QSizeF(288, 259), QPointF(0, 0), DrivingGForce{0.32, -0.24}},
        {QSizeF(288, 259), QPointF(7.3, 11.6), DrivingGForce{0, -1.5}},
        {QSizeF(576, 518), QPointF(3.5, 0.25), DrivingGForce{-0.6, 0.8}},
        {QSizeF(120, 140), QPointF(1.75, 2.0), std::nullopt},
        {QSizeF(288, 259), QPointF(0.5, 0.5), DrivingGForce{1.2, 0.1}},
        // The three still layers (within, past 1 G, unknown) at one size and place, one after
        // another: each caption is its own.
        {QSizeF(288, 259), QPointF(0, 0), DrivingGForce{1.1, 0.5}},
        {QSizeF(288, 259), QPointF(0, 0), std::nullopt},
        {QSizeF(288, 259), QPointF(0, 0), DrivingGForce{-0.2, 0.3}},
    };
    for (const Case& c : cases) {
        const testing::PixelsApart apart =
            testing::keptAgainstDirectDrawing(DrivingGForcePainter(c.force), c.size, c.at, "g-force");
        ASSERT_GT(apart.inked, static_cast<int64_t>(c.size.width() * c.size.height() / 2));
        EXPECT_LE(apart.farthest, 1);
        EXPECT_LE(apart.differing, apart.inked / 100);
    }
}

TEST(DrivingGForcePainter, RepaintTest) {
    struct Case {
        std::optional<DrivingGForce> current;
        std::optional<DrivingGForce> previous;
        bool repaint;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, DrivingGForce{0, 0}, true},
        {DrivingGForce{0.0, 0.1}, DrivingGForce{-0.0, 0.1}, false},
        {DrivingGForce{0.2, 0.1}, DrivingGForce{0.2, 0.3}, true},
        {DrivingGForce{kNaN, 0.1}, DrivingGForce{kNaN, 0.1}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DrivingGForcePainter(c.current).needsRepaint(DrivingGForcePainter(c.previous)), c.repaint);
    }
}

TEST(MapOverlayPreviewPainter, RouteFrameAndArrowFollowTheShorterSide) {
    struct Case {
        QSizeF size;
        double s;
    };
    for (const Case& c : {Case{QSizeF(360, 360), 360}, Case{QSizeF(720, 360), 360}, Case{QSizeF(100, 300), 100}}) {
        const double w = c.size.width();
        const double h = c.size.height();
        const auto ops =
            testing::opsOf([&](Canvas& canvas) { MapOverlayPreviewPainter().paintIllustration(canvas, c.size); },
                           c.size, Route::direct);
        const auto lines = ofKind(ops, QStringLiteral("lines"));
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_TRUE(nearPoint(lines[0].deviceBounds.bottomLeft(), QPointF(0.17 * w, 0.78 * h)));
        EXPECT_TRUE(nearPoint(lines[4].deviceBounds.topRight(), QPointF(0.84 * w, 0.34 * h)));
        EXPECT_EQ(lines[0].penColor, argb(0xFF22C55Eu));
        EXPECT_EQ(lines[2].penColor, argb(lerpColor(0xFF22C55Eu, 0xFFEF4444u, 0.5)));
        EXPECT_EQ(lines[4].penColor, argb(0xFFEF4444u));
        EXPECT_NEAR(lines[0].penWidth, 0.026 * c.s, 1e-9);  // 9.36 at 360
        const auto paths = ofKind(ops, QStringLiteral("path"));
        ASSERT_FALSE(paths.empty());
        // The frame, last: inset 0.008 s, stroked 0.012 s wide.
        const QRectF frame = paths.back().deviceBounds;
        EXPECT_TRUE(nearPoint(frame.topLeft(), QPointF(0.008 * c.s, 0.008 * c.s), 1e-9));
        EXPECT_TRUE(nearPoint(frame.bottomRight(), QPointF(w - 0.008 * c.s, h - 0.008 * c.s), 1e-9));
        EXPECT_NEAR(paths.back().penWidth, 0.012 * c.s, 1e-9);
    }
    EXPECT_FALSE(MapOverlayPreviewPainter().needsRepaint(MapOverlayPreviewPainter()));
}

std::vector<TelemetryTrackPoint> swatchTrack() {
    const double xs[] = {0, 18, 38, 58, 76};
    const double ys[] = {34, 18, 32, 10, 28};
    std::vector<TelemetryTrackPoint> points;
    for (int i = 0; i < 5; ++i) {
        TelemetryTrackPoint point;
        point.ctsMs = i * 10000.0;
        point.xMeters = xs[i];
        point.yMeters = ys[i];
        point.speedNorm = i / 4.0;
        points.push_back(point);
    }
    return points;
}

TelemetrySnapshot at(double x, double y) {
    TelemetrySnapshot snapshot;
    snapshot.trackX = x;
    snapshot.trackY = y;
    return snapshot;
}

TEST(TrackOutlinePainter, SwatchSampleMapsIntoTheBox) {
    const TrackOutlinePainter painter(makeSharedList(swatchTrack()), at(48, 30));
    const QSizeF box(382.5, 360);
    EXPECT_TRUE(nearPoint(painter.mapToCanvas(0, 34, box), QPointF(18, 18)));
    EXPECT_TRUE(nearPoint(painter.mapToCanvas(76, 28, box), QPointF(364.5, 99)));
    const auto ops = overlayGraphsOpsOf(painter, box, Route::direct);
    const auto dots = ofKind(ops, QStringLiteral("ellipse"));
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_TRUE(nearPoint(dots[0].deviceBounds.center(), QPointF(236.84, 72), 0.005));
    EXPECT_NEAR(dots[0].deviceBounds.width(), 2 * 4.5 * 1.5, 1e-9);
    // Four segments of four speed colours, each the colour of its first point.
    const auto segments = ofKind(ops, QStringLiteral("path"));
    ASSERT_EQ(segments.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(segments[i].penColor, argb(lerpColor(0xFF22C55Eu, 0xFFEF4444u, i / 4.0))) << i;
        EXPECT_NEAR(segments[i].penWidth, 7.5, 1e-9);
    }
    EXPECT_EQ(segments[0].deviceBounds.topLeft(), QPointF(18, 18));
}

TEST(TrackOutlinePainter, SampleLoopCoincidingPointsAndScaleLimits) {
    // Fewer than two points: the sample loop, its dot at (0.87, 0.62) of the inner box.
    for (const auto& points :
         {std::vector<TelemetryTrackPoint>{}, std::vector<TelemetryTrackPoint>{swatchTrack()[0]}}) {
        const auto ops =
            overlayGraphsOpsOf(TrackOutlinePainter(makeSharedList(points), at(1000, 1000)), QSizeF(300, 200), Route::direct);
        EXPECT_EQ(ofKind(ops, QStringLiteral("lines")).size(), 10u);
        const auto dots = ofKind(ops, QStringLiteral("ellipse"));
        ASSERT_EQ(dots.size(), 1u);
        EXPECT_TRUE(nearPoint(dots[0].deviceBounds.center(), QPointF(12 + 0.87 * 276, 12 + 0.62 * 176)));
    }
    // All points at one place: spans of 1, everything at the inner box's bottom-left corner.
    std::vector<TelemetryTrackPoint> still(3);
    for (auto& point : still) {
        point.xMeters = 5.0;
        point.yMeters = 7.0;
        point.speedNorm = 0.3;
    }
    const TrackOutlinePainter stillPainter(makeSharedList(still), at(5, 7));
    const auto stillDots = ofKind(overlayGraphsOpsOf(stillPainter, QSizeF(240, 240), Route::direct), QStringLiteral("ellipse"));
    ASSERT_EQ(stillDots.size(), 1u);
    EXPECT_TRUE(nearPoint(stillDots[0].deviceBounds.center(), QPointF(12, 228)));
    // A NaN point neither widens the bounds nor stops the frame.
    auto withNaN = swatchTrack();
    withNaN[2].xMeters = kNaN;
    const TrackOutlinePainter nanPainter(makeSharedList(withNaN), at(48, 30));
    EXPECT_TRUE(nearPoint(nanPainter.mapToCanvas(76, 28, QSizeF(382.5, 360)), QPointF(364.5, 99)));
    EXPECT_EQ(ofKind(overlayGraphsOpsOf(nanPainter, QSizeF(382.5, 360), Route::direct), QStringLiteral("ellipse")).size(), 1u);

    struct Scale {
        QSizeF size;
        double e;
    };
    for (const Scale& c :
         {Scale{QSizeF(100, 500), 0.6}, Scale{QSizeF(2000, 1200), 4.0}, Scale{QSizeF(480, 600), 2.0}}) {
        const auto dots =
            ofKind(overlayGraphsOpsOf(TrackOutlinePainter(makeSharedList(swatchTrack()), at(0, 34)), c.size, Route::direct),
                   QStringLiteral("ellipse"));
        ASSERT_EQ(dots.size(), 1u);
        EXPECT_NEAR(dots[0].deviceBounds.width(), 9.0 * c.e, 1e-9);
        EXPECT_TRUE(nearPoint(dots[0].deviceBounds.center(), QPointF(12 * c.e, 12 * c.e)));
    }
}

TEST(TrackOutlinePainter, KeptOutlinesFollowTheirList) {
    // Frames are images, where the outline is kept as a raster per list: a new list with other
    // points must never show the old outline, whatever address it gets.
    const auto frame = [](const TelemetryTrackPoints& points) {
        QImage image = makeCanvasImage(200, 150);
        QPainter qp(&image);
        Canvas canvas(qp);
        TrackOutlinePainter(points, at(0, 34)).paint(canvas, QSizeF(200, 150));
        return image;
    };
    auto mirrored = swatchTrack();
    for (auto& point : mirrored) {
        point.yMeters = -point.yMeters;
    }
    QImage first;
    {
        const auto points = makeSharedList(swatchTrack());
        first = frame(points);
        EXPECT_EQ(frame(points), first);  // the kept raster, the same picture
    }
    const QImage other = frame(makeSharedList(mirrored));
    EXPECT_FALSE(testing::imagesMatch(other, first, 2, 0.002));
    EXPECT_EQ(frame(makeSharedList(swatchTrack())), first);
    // Off an image, or turned, the outline is drawn directly, segment by segment.
    const auto direct =
        ofKind(overlayGraphsOpsOf(TrackOutlinePainter(makeSharedList(swatchTrack()), at(0, 34)), QSizeF(200, 150), Route::direct),
               QStringLiteral("path"));
    EXPECT_EQ(direct.size(), 4u);
}

TEST(TrackOutlinePainter, RepaintTest) {
    const auto points = makeSharedList(swatchTrack());
    const auto copy = makeSharedList(swatchTrack());
    TelemetrySnapshot moved = at(48, 30);
    moved.speedMph = 40;
    EXPECT_FALSE(TrackOutlinePainter(points, at(48, 30)).needsRepaint(TrackOutlinePainter(points, moved)));
    EXPECT_TRUE(TrackOutlinePainter(points, at(48, 30)).needsRepaint(TrackOutlinePainter(copy, at(48, 30))));
    EXPECT_TRUE(TrackOutlinePainter(points, at(48, 31)).needsRepaint(TrackOutlinePainter(points, at(48, 30))));
    EXPECT_TRUE(TrackOutlinePainter(points, at(kNaN, 30)).needsRepaint(TrackOutlinePainter(points, at(kNaN, 30))));
}

QImage paintedAt(const CanvasPainter& painter, const QSize& size) {
    QImage image = makeCanvasImage(size.width(), size.height());
    QPainter qp(&image);
    Canvas canvas(qp);
    painter.paint(canvas, QSizeF(size));
    return image;
}

TEST(OverlayGraphPainters, Goldens) {
    EXPECT_TRUE(testing::matchesGolden(paintedAt(DrivingGForcePainter(DrivingGForce{0.32, -0.24}), QSize(120, 140)),
                                       QStringLiteral("driving_g_force")));
    EXPECT_TRUE(testing::matchesGolden(paintedAt(MapOverlayPreviewPainter(), QSize(180, 120)),
                                       QStringLiteral("map_overlay_preview")));
    EXPECT_TRUE(testing::matchesGolden(
        paintedAt(TrackOutlinePainter(makeSharedList(swatchTrack()), at(48, 30)), QSize(191, 180)),
        QStringLiteral("track_outline")));
}

}  // namespace
}  // namespace orvelle
