#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/acceleration_painter.h"
#include "painters/paint/car_speed_painter.h"
#include "painters/paint/dirtbike_compass_painter.h"
#include "painters/paint/lap_timer_painter.h"
#include "painters/paint/overlay_text.h"
#include "painters/paint/stopwatch_overlay_painter.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"

namespace orvelle {
namespace {

QImage render(const CanvasPainter& painter, const QSize& size) {
    QImage image = makeCanvasImage(size.width(), size.height());
    {
        QPainter qp(&image);
        qp.fillRect(image.rect(), QColor(60, 90, 70));
        Canvas canvas(qp);
        painter.paint(canvas, QSizeF(size));
    }
    return image;
}

// Texts drawn (kind "text" on the op log), with their device bounds.
std::vector<testing::PaintOpLog::Op> textsOf(const CanvasPainter& painter, const QSizeF& size) {
    testing::PaintOpLog log(QSize(std::isfinite(size.width()) ? std::max(1, int(size.width())) : 1,
                                  std::isfinite(size.height()) ? std::max(1, int(size.height())) : 1));
    {
        QPainter qp(&log);
        Canvas canvas(qp);
        painter.paint(canvas, size);
    }
    return log.opsOfKind(QStringLiteral("text"));
}

std::vector<testing::PaintOpLog::Op> carTracksOpsOf(const CanvasPainter& painter, const QSizeF& size) {
    testing::PaintOpLog log(QSize(1000, 1000));
    {
        QPainter qp(&log);
        Canvas canvas(qp);
        painter.paint(canvas, size);
    }
    return log.ops();
}

TelemetrySnapshot::Ptr snapshot(double positionMs, double mph, double odometerMiles = 0.0) {
    TelemetrySnapshot value;
    value.positionMs = positionMs;
    value.speedMph = mph;
    value.speedKmh = mph * 1.609344;
    value.odometerMiles = odometerMiles;
    value.headingDeg = 0.0;
    return std::make_shared<const TelemetrySnapshot>(value);
}

TEST(CarTrackPainters, LapAndAccelerationTexts) {
    struct Lap {
        double ms;
        const char* text;
    };
    for (const auto& c : std::vector<Lap>{{6000000, "00:00.00"},
                                          {61234.4, "01:01.23"},
                                          {0, "00:00.00"},
                                          {5999999.6, "00:00.00"},
                                          {-1500, "00:59.50"},
                                          {1e300, "12:55.80"}}) {
        EXPECT_EQ(lapTimeText(c.ms), c.text) << c.ms;
    }
    EXPECT_EQ(lapTimeText(std::nan("")), "");
    EXPECT_EQ(accelerationTimeText(12500), "12.50s");
    EXPECT_EQ(accelerationTimeText(-5), "-0.01s");
    EXPECT_EQ(accelerationTimeText(std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(accelerationTimeText(1e300), "9223372036854775807.00s");
}

// The part of a picture in a band of rows, for telling which row changed.
QImage band(const QImage& image, double fromY, double toY) {
    return image.copy(QRect(0, int(fromY * image.height()), image.width(), int((toY - fromY) * image.height())));
}

TEST(CarTrackPainters, AccelerationRowsShowTheTimeOnlyOnceReached) {
    const QSize size(653, 184);
    const QImage below = render(AccelerationPainter(snapshot(12500, 59.99, 0.1)), size);
    const QImage at = render(AccelerationPainter(snapshot(12500, 60.0, 0.25)), size);
    EXPECT_NE(band(below, 0.15, 0.33), band(at, 0.15, 0.33));  // 0-60 reached at exactly 60
    EXPECT_EQ(band(below, 0.41, 0.59), band(at, 0.41, 0.59));  // 60-130 not reached
    EXPECT_NE(band(below, 0.67, 0.85), band(at, 0.67, 0.85));  // a quarter mile reached
    // The card covers the whole box.
    const auto ops = carTracksOpsOf(AccelerationPainter(snapshot(0, 0)), QSizeF(653, 184));
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front().deviceBounds, QRectF(0, 0, 653, 184));
}

TEST(CarTrackPainters, TextsFollowTheirValues) {
    EXPECT_EQ(textsOf(CarSpeedPainter(snapshot(0, 88.5)), QSizeF(384, 216)).size(), 3u);
    // Without a speed there is no reading: only "MPH" is left.
    EXPECT_EQ(textsOf(CarSpeedPainter(snapshot(0, std::nan(""))), QSizeF(384, 216)).size(), 1u);
    EXPECT_EQ(textsOf(LapTimerPainter(snapshot(std::nan(""), 0)), QSizeF(538, 140)).size(), 2u);
    // 88.5 mph shows 89, as 89 does (the km/h line aside).
    const QSize size(384, 216);
    EXPECT_EQ(band(render(CarSpeedPainter(snapshot(0, 88.5)), size), 0.2, 0.5),
              band(render(CarSpeedPainter(snapshot(0, 89.0)), size), 0.2, 0.5));
}

TEST(DirtbikeCompass, PointsAndReadouts) {
    struct Point {
        double heading;
        const char* text;
    };
    for (const auto& c : std::vector<Point>{
             {-30, "NW"}, {22.4, "N"}, {22.5, "NE"}, {337.5, "N"}, {725, "N"}, {180, "S"}, {std::nan(""), "N"}}) {
        EXPECT_EQ(compassPointText(c.heading), c.text) << c.heading;
    }
    EXPECT_EQ(compassDegreesText(0), "360");
    EXPECT_EQ(compassDegreesText(30), "030");
    EXPECT_EQ(compassDegreesText(360), "360");
    EXPECT_EQ(compassDegreesText(330), "330");
}

TEST(DirtbikeCompass, TapeDrawsWhatTheHeadingDrives) {
    // Heading 0 on 300 × 80: degree labels 300, 330, 360, 030, 060 and the points NW, N, NE (W and
    // E at the edges are faded out).
    const auto texts = textsOf(DirtbikeCompassPainter(0.0, 0.25, false), QSizeF(300, 80));
    EXPECT_EQ(texts.size(), 8u);
    // The same picture a whole turn later; no marks and no reading without a heading.
    EXPECT_EQ(render(DirtbikeCompassPainter(10.0, 0.25, true), QSize(300, 80)),
              render(DirtbikeCompassPainter(370.0, 0.25, true), QSize(300, 80)));
    EXPECT_EQ(textsOf(DirtbikeCompassPainter(std::nan(""), 0.25, true), QSizeF(300, 80)).size(), 0u);
    // The readout adds two texts below the tape.
    EXPECT_EQ(textsOf(DirtbikeCompassPainter(0.4, 0.25, true), QSizeF(300, 80)).size(), texts.size() + 2);
}

// On the frames of the preview and the export the compass's card (its translucent fill, rim and
// baseline) is laid from a raster kept per size, place within a pixel and shade under the tape
// drawn each frame: against the whole compass drawn directly, at its sizes on 1080p and 2160p,
// places within a pixel, shades and headings (measured: at most 1 level, at under 1.5 % of the
// inked pixels, most of them the labels' edges; the rim's outer half lies past the box and is
// kept with it).
TEST(DirtbikeCompass, KeptCardMatchesTheDirectDrawing) {
    struct Case {
        QSizeF size;
        QPointF at;
        double heading;
        double opacity;
        bool readout;
    };
    const Case cases[] = {
        {QSizeF(576, 130), QPointF(0, 0), 12.5, 0.25, true},
        {QSizeF(576, 130), QPointF(3.3, 7.7), 271.0, 0.6, false},
        {QSizeF(1152, 259), QPointF(0.5, 0.25), 95.2, 0.25, true},
        {QSizeF(300, 80), QPointF(1.0, 2.0), std::nan(""), 0.0, true},
        {QSizeF(300, 80), QPointF(0.0, 0.0), 40.0, std::nan(""), true},
    };
    for (const Case& c : cases) {
        const testing::PixelsApart apart = testing::keptAgainstDirectDrawing(
            DirtbikeCompassPainter(c.heading, c.opacity, c.readout), c.size, c.at, "compass");
        // Without a shade only the rim and the pointer hold ink.
        ASSERT_GT(apart.inked, 2000);
        EXPECT_LE(apart.farthest, 1);
        EXPECT_LE(apart.differing, apart.inked / 50);
    }
}

// The "Car / Track" cards' translucent fill is laid from a raster kept per size, shade and place
// within a pixel on the frames of the preview and the export: one fill over what lies under it,
// so every pixel is the one the direct drawing gives, at sizes on 1080p and 2160p and places
// within a pixel (a raster laid at another place moves the rounded corners by many levels).
TEST(CarTrackCards, KeptCardMatchesTheDirectDrawing) {
    TelemetrySnapshot moving;
    moving.speedMph = 43.4;
    moving.speedKmh = 69.8;
    const auto at = std::make_shared<const TelemetrySnapshot>(moving);
    const struct {
        const char* name;
        std::shared_ptr<CanvasPainter> painter;
        QSizeF size;
        QPointF at;
    } cases[] = {
        {"car speed", std::make_shared<CarSpeedPainter>(at), QSizeF(384, 216), QPointF(0, 0)},
        {"car speed", std::make_shared<CarSpeedPainter>(at), QSizeF(384, 216), QPointF(19.2, 3.7)},
        {"car speed", std::make_shared<CarSpeedPainter>(at), QSizeF(768, 432), QPointF(0.5, 0.5)},
        {"lap timer", std::make_shared<LapTimerPainter>(at), QSizeF(538, 140), QPointF(2.25, 7.6)},
        {"acceleration", std::make_shared<AccelerationPainter>(at), QSizeF(653, 184), QPointF(0.1, 0.9)},
    };
    for (const auto& c : cases) {
        const testing::PixelsApart apart = testing::keptAgainstDirectDrawing(*c.painter, c.size, c.at, c.name);
        ASSERT_GT(apart.inked, c.size.width() * c.size.height() * 0.9) << c.name;
        EXPECT_EQ(apart.differing, 0) << c.name;
    }
}

// The round stopwatch designs' case and tick rings are laid from a raster kept per size, design,
// shade and place within a pixel on the frames of the preview and the export, under the hands and
// digits drawn each frame: on a transparent ground the very pixels of the direct drawing, for each
// design, shade and time, at sizes on 1080p and 2160p and places within a pixel.
TEST(StopwatchOverlay, KeptCaseMatchesTheDirectDrawing) {
    const std::vector<StopwatchMarker> running = {{0, StopwatchAction::start}};
    const struct {
        StopwatchDesign design;
        double opacity;
        double timeMs;
        QSizeF size;
        QPointF at;
    } cases[] = {
        {StopwatchDesign::compact, 1.0, 12345, QSizeF(346, 86), QPointF(0, 0)},
        {StopwatchDesign::compact, 0.55, 61800, QSizeF(346, 86), QPointF(6.3, 2.6)},
        {StopwatchDesign::compact, 1.0, 3723400, QSizeF(691, 173), QPointF(0.5, 0.25)},
        {StopwatchDesign::detailed, 1.0, 47100, QSizeF(240, 240), QPointF(0.4, 0.9)},
        {StopwatchDesign::detailed, 0.3, 900, QSizeF(500, 420), QPointF(3, 2)},
    };
    for (const auto& c : cases) {
        const auto data = StopwatchOverlayData().copyWith(
            {.backgroundOpacity = c.opacity, .design = c.design, .markers = running});
        const testing::PixelsApart apart =
            testing::keptAgainstDirectDrawing(StopwatchOverlayPainter(data, c.timeMs), c.size, c.at, "stopwatch");
        ASSERT_GT(apart.inked, 5000);
        EXPECT_EQ(apart.differing, 0);
    }
}

TEST(StopwatchOverlay, DesignsReadyStoppedAndScale) {
    auto data = [](StopwatchDesign design, std::vector<StopwatchMarker> markers,
                   StopwatchPrecision precision = StopwatchPrecision::tenths) {
        return StopwatchOverlayData().copyWith({.design = design, .markers = markers, .precision = precision});
    };
    const std::vector<StopwatchMarker> startStop = {{0, StopwatchAction::start}, {5000, StopwatchAction::stop}};
    // A strip on 480 × 200: k = 480/260, margins above and below the body.
    const double k = 480.0 / 260.0;
    const auto body = carTracksOpsOf(StopwatchOverlayPainter(data(StopwatchDesign::strip, {}), 100), QSizeF(480, 200));
    ASSERT_FALSE(body.empty());
    EXPECT_NEAR(body.front().deviceBounds.top(), (200 - 100 * k) / 2 + k, 1.0);
    EXPECT_NEAR(body.front().deviceBounds.left(), k, 1.0);
    EXPECT_TRUE(carTracksOpsOf(StopwatchOverlayPainter(data(StopwatchDesign::strip, {}), 0), QSizeF(100, 0)).empty());

    // READY, STOPPED and TIME are different words in the status place; the compact bar appears
    // only after a stop.
    const QRect status(119 - 40, 74 - 9, 80, 18);
    const QImage ready = render(StopwatchOverlayPainter(data(StopwatchDesign::strip, {}), 0), QSize(260, 100));
    const QImage stopped =
        render(StopwatchOverlayPainter(data(StopwatchDesign::strip, startStop), 9000), QSize(260, 100));
    const QImage running =
        render(StopwatchOverlayPainter(data(StopwatchDesign::strip, startStop), 2000), QSize(260, 100));
    EXPECT_NE(ready.copy(status), stopped.copy(status));
    EXPECT_NE(running.copy(status), stopped.copy(status));
    const auto compactIdle = carTracksOpsOf(StopwatchOverlayPainter(data(StopwatchDesign::compact, {}), 9000), QSizeF(240, 240));
    const auto compactStopped =
        carTracksOpsOf(StopwatchOverlayPainter(data(StopwatchDesign::compact, startStop), 9000), QSizeF(240, 240));
    EXPECT_EQ(compactStopped.size(), compactIdle.size() + 1);

    // Hundredths at 1:02:03.45: the whole part and ".45" below it.
    const auto long_ = data(StopwatchDesign::compact, {{0, StopwatchAction::start}}, StopwatchPrecision::hundredths);
    EXPECT_EQ(textsOf(StopwatchOverlayPainter(long_, 3723450), QSizeF(240, 240)).size(), 2u);
}
TEST(CarTrackPainters, RepaintTests) {
    const auto a = snapshot(1000, 50);
    const auto equal = snapshot(1000, 50);
    EXPECT_FALSE(CarSpeedPainter(a).needsRepaint(CarSpeedPainter(a)));
    EXPECT_TRUE(CarSpeedPainter(equal).needsRepaint(CarSpeedPainter(a)));
    EXPECT_TRUE(LapTimerPainter(equal).needsRepaint(LapTimerPainter(a)));
    EXPECT_FALSE(AccelerationPainter(a).needsRepaint(AccelerationPainter(a)));
    EXPECT_TRUE(AccelerationPainter(a).needsRepaint(CarSpeedPainter(a)));
    EXPECT_TRUE(
        DirtbikeCompassPainter(std::nan(""), 0.2, true).needsRepaint(DirtbikeCompassPainter(std::nan(""), 0.2, true)));
    EXPECT_FALSE(DirtbikeCompassPainter(0.0, 0.2, true).needsRepaint(DirtbikeCompassPainter(-0.0, 0.2, true)));
    EXPECT_TRUE(DirtbikeCompassPainter(0.0, 0.3, true).needsRepaint(DirtbikeCompassPainter(0.0, 0.2, true)));
    EXPECT_TRUE(DirtbikeCompassPainter(0.0, 0.2, false).needsRepaint(DirtbikeCompassPainter(0.0, 0.2, true)));
    const auto data = std::make_shared<const StopwatchOverlayData>();
    EXPECT_FALSE(StopwatchOverlayPainter(data, 5).needsRepaint(StopwatchOverlayPainter(data, 5)));
    EXPECT_TRUE(StopwatchOverlayPainter(data, 6).needsRepaint(StopwatchOverlayPainter(data, 5)));
    EXPECT_TRUE(StopwatchOverlayPainter(std::make_shared<const StopwatchOverlayData>(), 5)
                    .needsRepaint(StopwatchOverlayPainter(data, 5)));
}

TEST(CarTrackPainters, HostileValuesDrawSafely) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (const double value : {nan, inf, -inf, 1e300, -1e300}) {
        TelemetrySnapshot hostile;
        hostile.positionMs = hostile.speedMph = hostile.speedKmh = hostile.odometerMiles = hostile.headingDeg = value;
        const auto shared = std::make_shared<const TelemetrySnapshot>(hostile);
        const auto stopwatch = StopwatchOverlayData().copyWith(
            {.backgroundOpacity = value,
             .markers = std::vector<StopwatchMarker>{{0, StopwatchAction::start},
                                                     {value, StopwatchAction::restore, value, true}}});
        const CarSpeedPainter speed(shared);
        const LapTimerPainter lap(shared);
        const AccelerationPainter board(shared);
        const DirtbikeCompassPainter compass(value, value, true);
        const StopwatchOverlayPainter watch(stopwatch, value);
        for (const CanvasPainter* painter :
             std::initializer_list<const CanvasPainter*>{&speed, &lap, &board, &compass, &watch}) {
            for (const QSizeF size :
                 {QSizeF(0, 0), QSizeF(23, 400), QSizeF(24, 24), QSizeF(4000, 60), QSizeF(nan, 50), QSizeF(-4, 9)}) {
                for (const auto& op : carTracksOpsOf(*painter, size)) {
                    EXPECT_TRUE(std::isfinite(op.deviceBounds.x()) && std::isfinite(op.deviceBounds.y()) &&
                                std::isfinite(op.deviceBounds.width()) && std::isfinite(op.deviceBounds.height()))
                        << op.kind.toStdString();
                }
            }
        }
    }
}

TEST(CarTrackPainters, Goldens) {
    const auto at = snapshot(61234.4, 64.0, 0.3);
    EXPECT_TRUE(
        testing::matchesGolden(render(CarSpeedPainter(at), QSize(384, 216)), QStringLiteral("car_speed"), 2, 0.004));
    EXPECT_TRUE(
        testing::matchesGolden(render(LapTimerPainter(at), QSize(538, 140)), QStringLiteral("lap_timer"), 2, 0.004));
    EXPECT_TRUE(testing::matchesGolden(render(AccelerationPainter(at), QSize(653, 184)), QStringLiteral("acceleration"),
                                       2, 0.004));
    EXPECT_TRUE(testing::matchesGolden(render(DirtbikeCompassPainter(350.0, 0.25, true), QSize(576, 151)),
                                       QStringLiteral("dirtbike_compass"), 2, 0.004));
    const std::vector<StopwatchMarker> running = {{0, StopwatchAction::start}};
    for (const auto design : {StopwatchDesign::compact, StopwatchDesign::strip, StopwatchDesign::detailed}) {
        const auto data = StopwatchOverlayData().copyWith(
            {.design = design, .markers = running, .precision = StopwatchPrecision::hundredths});
        EXPECT_TRUE(testing::matchesGolden(
            render(StopwatchOverlayPainter(data, 83450), QSize(461, 259)),
            QStringLiteral("stopwatch_%1")
                .arg(QString::fromLatin1(kStopwatchDesignNames[static_cast<int>(design)].data())),
            2, 0.004));
    }
}

}  // namespace
}  // namespace orvelle
