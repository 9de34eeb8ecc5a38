/*
 * Checks three snow overlays, a descent rail, a descent rate gauge and a slope angle pictogram, by
 * three routes: pixels painted into an image, drawing operations gathered in a log, and values
 * asked of the painters directly. Each painter is built from one telemetry snapshot plus shared
 * track lists, and the helpers at the top make both along with the canvas to paint on. Picture
 * tests draw the same frame in two ways and compare the results within a tolerance, while layout,
 * text and burst tests compare worked numbers. The tests share no mutable state, so they can run
 * in any order.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_picture.h"
#include "canvas/paint/font_registry.h"
#include "painters/paint/snow_descent_rail_painter.h"
#include "painters/paint/snow_descent_rate_painter.h"
#include "painters/paint/snow_slope_angle_painter.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"

namespace orvelle {
namespace {

using RailOptions = SnowDescentRailPainter::Options;

QImage render(const CanvasPainter& painter, const QSize& size) {
    // The image is filled with an opaque colour before painting, so that translucent parts of the
    // overlay blend with a known background and the result can be compared pixel by pixel.
    QImage image = makeCanvasImage(size.width(), size.height());
    {
        // The inner scope ends the QPainter before the image is returned, since a painter must not
        // still be active on an image that is handed on.
        QPainter qp(&image);
        qp.fillRect(image.rect(), QColor(40, 60, 80));
        Canvas canvas(qp);
        painter.paint(canvas, QSizeF(size));
    }
    return image;
}

// What a painter draws, recorded and replayed onto the op log.
std::vector<testing::PaintOpLog::Op> snowsOpsOf(const CanvasPainter& painter, const QSizeF& size) {
    // A recording needs a finite, non-empty area even when the size under test has none:
    // QSizeF(nan, 100) gives 1 × 100 and QSizeF(-10, -10) gives 1 × 1. The painter itself still
    // receives the raw size, which is the point of the tests on odd sizes.
    const QRectF cull(0, 0, std::isfinite(size.width()) ? std::max(size.width(), 1.0) : 1.0,
                      std::isfinite(size.height()) ? std::max(size.height(), 1.0) : 1.0);
    const auto picture = recordPicture(cull, [&](Canvas& canvas) { painter.paint(canvas, size); });
    // The log is as large as the recorded area rounded to whole pixels, and at least 1 × 1.
    testing::PaintOpLog log(cull.size().toSize().expandedTo(QSize(1, 1)));
    {
        // The painter has to finish before the operations are read below, hence the scope.
        QPainter qp(&log);
        Canvas canvas(qp);
        picture->playback(canvas);
    }
    return log.ops();
}

// How many texts a painter draws: painted straight onto the op log (a recorded picture turns
// glyph runs into paths).
int textOps(const CanvasPainter& painter, const QSizeF& size) {
    // The size is used as it is, without the guard that the recorded route has, so callers pass
    // finite, positive sizes.
    testing::PaintOpLog log(size.toSize());
    {
        QPainter qp(&log);
        Canvas canvas(qp);
        painter.paint(canvas, size);
    }
    return static_cast<int>(log.opsOfKind(QStringLiteral("text")).size());
}

// Position is in milliseconds. The speed is given in mph and stored in both units, so that a
// painter set to either unit shows the same motion: 10 mph is stored as 16.09344 km/h as well.
TelemetrySnapshot snapshotAt(double positionMs, double mph = 42.0, double altitudeFt = 5240.0) {
    TelemetrySnapshot snapshot;
    snapshot.positionMs = positionMs;
    snapshot.speedMph = mph;
    snapshot.speedKmh = mph * 1.609344;
    snapshot.altitudeFt = altitudeFt;
    return snapshot;
}

// A one-minute run: altitude from 6000 down to 5000 ft, speed rising then falling.
struct SnowRun {
    TelemetryTrackPoints track;
    TelemetryAltitudePoints altitude;
};
// Builds new lists on each call. Two runs therefore hold equal numbers in separate lists, which
// the repaint test uses to tell a changed list from changed contents.
SnowRun minuteRun() {
    std::vector<TelemetryTrackPoint> track;
    std::vector<TelemetryAltitudePoint> altitude;
    // The loop includes 60, giving 61 points one second apart, so that the run has a point at both
    // 0 and 60000 ms.
    for (int i = 0; i <= 60; ++i) {
        const double t = i * 1000.0;
        // The normalized speed follows half a sine wave: 0 at the start, about 1 at 30 s and
        // nearly 0 at the end. The odometer advances 15 m each second, converted to miles.
        track.push_back({.ctsMs = t, .speedNorm = std::sin(i / 60.0 * 3.14159), .odometerMiles = i * 15.0 / 1609.344});
        // A steady fall of 1000 ft in 60 s, about 16.7 ft/s. At 24 s, for example, the altitude is
        // 6000 - 400 = 5600 ft.
        altitude.push_back({t, 6000.0 - 1000.0 * i / 60.0});
    }
    return {makeSharedList(track), makeSharedList(altitude)};
}

// The card's rounded corners cut the marker's glow, rings and spray only where they reach them:
// frame after frame down the run (the marker from the top of the rail to its bottom), at several
// sizes and intensities, the rail is the same picture as one drawn inside the rounded card.
TEST(SnowDescentRail, RectangleClipCutsTheSamePictureAsTheRoundedCard) {
    const SnowRun run = minuteRun();
    // Full intensity and readouts on the left move the rail to the other side of the card, so both
    // pairs of corners get tested.
    RailOptions bright;
    bright.visualIntensity = 1.0;
    bright.readoutsSide = GaugeMarkingsSide::left;
    struct Case {
        QSize size;
        RailOptions options;
    };
    for (const Case& c : {Case{QSize(346, 929), RailOptions{}}, Case{QSize(346, 929), bright},
                          Case{QSize(230, 460), RailOptions{}}, Case{QSize(692, 1858), bright}}) {
        const auto layout = SnowDescentRailPainter::layoutFor(QSizeF(c.size), c.options.readoutsSide);
        // 25 frames per case, from 0 to 60000 ms in steps of 2500.
        for (double t = 0.0; t <= 60000.0; t += 2500.0) {
            // The snapshot's altitude follows the same line as the track (6000 ft at 0 ms, 5000 ft
            // at 60000 ms), so the two sources agree about where the marker is. Speed rises from
            // 30 to 60 mph meanwhile.
            const SnowDescentRailPainter painter(snapshotAt(t, 30.0 + t / 2000.0, 6000.0 - t / 60.0), run.track,
                                                 run.altitude, c.options);
            // Paints one frame, either with the painter's own clipping alone or with an outer clip
            // that also removes the card's corners. If the painter let anything show in a corner,
            // only the second picture would lack it.
            const auto render = [&](bool roundedFromOutside) {
                QImage image = makeCanvasImage(c.size.width(), c.size.height());
                QPainter qp(&image);
                qp.fillRect(image.rect(), QColor(70, 90, 60));
                if (roundedFromOutside) {
                    // Everything but the four corner pieces the rounded card cuts off (the readouts
                    // are drawn past the card's clip).
                    QPainterPath rounded;
                    // The corner radius has to grow with the layout as the card's does: 10 at
                    // scale 1, 20 at scale 2.
                    rounded.addRoundedRect(layout.card, 10.0 * layout.scale, 10.0 * layout.scale);
                    QPainterPath square;
                    square.addRect(layout.card);
                    QPainterPath everything;
                    everything.addRect(QRectF(image.rect()));
                    qp.setRenderHint(QPainter::Antialiasing);
                    // The inner subtraction leaves the four corner pieces between the square card
                    // and the rounded one. Taking those from the whole image keeps everything else
                    // open, including the area outside the card.
                    qp.setClipPath(everything.subtracted(square.subtracted(rounded)));
                }
                Canvas canvas(qp);
                painter.paint(canvas, QSizeF(c.size));
                // Painter and image share this scope, so the painter is ended by hand before the
                // image is returned.
                qp.end();
                return image;
            };
            const QString name = QStringLiteral("snow_rail_clip_%1_%2").arg(c.size.width()).arg(t);
            // The rectangle cuts whole pixels where the rounded card antialiases its straight edges:
            // a glow reaching an edge differs there by a few levels.
            EXPECT_TRUE(testing::imagesMatch(render(false), render(true), 5, 0.0, name)) << name.toStdString();
        }
    }
}

// The rail's body laid down from the image each thread keeps of it, at several sizes and places (a
// whole and a part of a pixel off): with the rider at the top of the run, the lower part of the rail
// (which nothing else reaches) is within a level or two of the same frame recorded and played
// back, which draws the body's outline and rim through Qt.
TEST(SnowDescentRail, KeptBodyIsTheBodyDrawnEachTime) {
    const SnowRun run = minuteRun();
    // Position 0 and the run's highest altitude put the marker at the top, away from the area that
    // is compared.
    const SnowDescentRailPainter painter(snapshotAt(0.0, 30.0, 6000.0), run.track, run.altitude, RailOptions{});
    for (const QSize size : {QSize(346, 929), QSize(230, 460), QSize(692, 1858)}) {
        for (const QPointF offset : {QPointF(0.0, 0.0), QPointF(17.0, 3.0), QPointF(0.5, 0.25)}) {
            const auto layout = SnowDescentRailPainter::layoutFor(QSizeF(size), GaugeMarkingsSide::right);
            const QRectF rail = layout.rail.translated(offset);
            // Starts 40% of the way down the rail and reaches 3 pixels past its other edges,
            // rounded outwards to whole pixels. For 230 × 460 without an offset the rail runs from
            // y 21.05 to 438.95, so the area starts at 21.05 + 0.4 × 417.9 = 188.21, rounded to
            // 188, and ends at 442.
            const QRect lower =
                QRectF(QPointF(rail.left() - 3.0, rail.top() + 0.4 * rail.height()), rail.bottomRight() + QPointF(3, 3))
                    .toAlignedRect();
            const auto render = [&](bool played) {
                // The extra 20 × 6 pixels make room for the largest offset, (17, 3), plus the 3
                // pixels of margin around the rail.
                QImage image = makeCanvasImage(size.width() + 20, size.height() + 6);
                QPainter qp(&image);
                qp.fillRect(image.rect(), QColor(70, 90, 60));
                // The offset is applied to the QPainter, so the direct frame and the played one
                // land in the same place. The recording itself is made in untranslated
                // coordinates.
                qp.translate(offset);
                Canvas canvas(qp);
                if (played) {
                    recordPicture(QRectF(QPointF(0, 0), QSizeF(size)), [&](Canvas& recording) {
                        painter.paint(recording, QSizeF(size));
                    })->playback(canvas);
                } else {
                    painter.paint(canvas, QSizeF(size));
                }
                qp.end();
                // Cropping to the lower part leaves out the marker and its effects, so a
                // difference can come only from the rail's body and what is drawn over it there.
                return image.copy(lower);
            };
            const QString name = QStringLiteral("snow_rail_kept_%1_%2").arg(size.width()).arg(offset.y());
            EXPECT_TRUE(testing::imagesMatch(render(false), render(true), 2, 0.0, name)) << name.toStdString();
        }
    }
}

TEST(SnowDescentRail, LayoutOfTheReferenceCanvas) {
    const auto right = SnowDescentRailPainter::layoutFor(QSizeF(230, 460), GaugeMarkingsSide::right);
    EXPECT_DOUBLE_EQ(right.scale, 1.0);
    EXPECT_NEAR(right.card.left(), 8.05, 1e-9);
    EXPECT_NEAR(right.card.right(), 221.95, 1e-9);
    EXPECT_NEAR(right.card.bottom(), 451.95, 1e-9);
    EXPECT_NEAR(right.rail.left(), 18.05, 1e-9);
    EXPECT_NEAR(right.rail.right(), 42.05, 1e-9);
    EXPECT_NEAR(right.rail.top(), 21.05, 1e-9);
    EXPECT_NEAR(right.rail.bottom(), 438.95, 1e-9);
    const auto left = SnowDescentRailPainter::layoutFor(QSizeF(230, 460), GaugeMarkingsSide::left);
    // With the readouts on the left the rail moves to the card's right side and keeps the same gap
    // of 10, ending at 211.95.
    EXPECT_NEAR(left.rail.right(), 221.95 - 10.0, 1e-9);
    // Sizes that leave no room for a card, being zero, negative, too narrow, too low, NaN or
    // infinite, must give an empty one, which callers can test for instead of meeting NaN
    // coordinates.
    for (const QSizeF size : {QSizeF(0, 0), QSizeF(-5, 400), QSizeF(2, 400), QSizeF(14, 400), QSizeF(200, 20),
                              QSizeF(std::nan(""), 400), QSizeF(std::numeric_limits<double>::infinity(), 400)}) {
        EXPECT_TRUE(SnowDescentRailPainter::layoutFor(size, GaugeMarkingsSide::right).card.isEmpty())
            << size.width() << "x" << size.height();
    }
}

TEST(SnowDescentRail, TextsAndDrop) {
    const SnowRun run = minuteRun();
    RailOptions metres;
    metres.altitudeUnit = DirtbikeAltitudeUnit::meters;
    metres.speedUnit = SpeedometerUnit::kph;
    const SnowDescentRailPainter inMetres(snapshotAt(0, 10.0), run.track, run.altitude, metres);
    // 1234.5 ft × 0.3048 is 376.28 m, shown as a whole number.
    EXPECT_EQ(inMetres.altitudeText(1234.5), "376 m");
    EXPECT_EQ(inMetres.speedText(), "16 kph");
    const SnowDescentRailPainter inFeet(snapshotAt(30000, 59.5), run.track, run.altitude, RailOptions{});
    EXPECT_EQ(inFeet.altitudeText(12345.6), "12,346 ft");
    // A value beyond the 64-bit integer range is held at the largest such integer instead of
    // overflowing in the conversion.
    EXPECT_EQ(inFeet.altitudeText(1e300), "9,223,372,036,854,775,807 ft");
    EXPECT_EQ(inFeet.speedText(), "60 mph");
    // The drop comes from the altitude track and not from the snapshot: at 30 s the track has
    // fallen from 6000 to 5500 ft, giving 500, while the snapshot's default altitude of 5240 ft
    // would give 760.
    EXPECT_NEAR(inFeet.verticalDropFt(), 500.0, 1e-6);

    // Before the first altitude point, and on flat or single-point tracks, the drop is 0.
    const SnowDescentRailPainter early(snapshotAt(-5000), run.track, run.altitude, RailOptions{});
    EXPECT_EQ(early.verticalDropFt(), 0.0);
    // One point, a rise of only 0.005 ft, and no points at all.
    for (const auto& altitude : {makeSharedList<TelemetryAltitudePoint>({{0, 5000}}),
                                 makeSharedList<TelemetryAltitudePoint>({{0, 5000}, {9000, 5000.005}}),
                                 emptySharedList<TelemetryAltitudePoint>()}) {
        EXPECT_EQ(SnowDescentRailPainter(snapshotAt(5000), run.track, altitude, RailOptions{}).verticalDropFt(), 0.0);
    }
}

TEST(SnowDescentRail, BurstsStartOnRisingEdgesOnly) {
    auto track = [](std::vector<std::pair<double, double>> points) {
        std::vector<TelemetryTrackPoint> list;
        for (const auto& [t, speed] : points) {
            list.push_back({.ctsMs = t, .speedNorm = speed});
        }
        return makeSharedList(list);
    };
    // The altitude list is empty because a burst depends on the speed track alone.
    auto burstAt = [](const TelemetryTrackPoints& points, double t) {
        return SnowDescentRailPainter(snapshotAt(t), points, emptySharedList<TelemetryAltitudePoint>(), RailOptions{})
            .topSpeedBurst();
    };
    // Fast from the first point: no burst.
    const auto fastStart = track({{0, 0.95}, {500, 0.95}, {1000, 0.95}});
    EXPECT_EQ(burstAt(fastStart, 600).fade, 0.0);
    // Rising edges at 1000 and 2200 (1.2 s apart): one burst, from 1000, visible for 450 ms.
    const auto twoEdges = track({{0, 0.1}, {1000, 0.95}, {1500, 0.2}, {2200, 0.95}, {3000, 0.2}});
    EXPECT_EQ(burstAt(twoEdges, 999).fade, 0.0);
    const auto start = burstAt(twoEdges, 1000);
    EXPECT_DOUBLE_EQ(start.progress, 0.0);
    EXPECT_DOUBLE_EQ(start.fade, 1.0);
    const auto middle = burstAt(twoEdges, 1225);
    // 225 ms is half of the 450 ms, yet progress is already 0.875, that is 1 - 0.5³: it moves
    // quickly at first and slows towards the end.
    EXPECT_NEAR(middle.progress, 1.0 - 0.125, 1e-12);
    EXPECT_GT(middle.fade, 0.0);
    // The burst is almost complete at 1450 ms, its last instant, and gone one millisecond later.
    EXPECT_GT(burstAt(twoEdges, 1450).progress, 0.99);
    EXPECT_EQ(burstAt(twoEdges, 1451).fade, 0.0);
    EXPECT_EQ(burstAt(twoEdges, 2300).fade, 0.0);  // the second edge came too soon
    // An edge 1.5 s after the last start counts.
    const auto farEdges = track({{0, 0.1}, {1000, 0.95}, {1500, 0.2}, {2500, 0.95}});
    // The edge at 2500 ms comes exactly 1500 ms after the burst at 1000 ms, so the shortest
    // allowed gap is itself allowed.
    EXPECT_DOUBLE_EQ(burstAt(farEdges, 2500).fade, 1.0);
    // Uses 1000 ms, where the same track gives a fade of 1 above, so the zero can come only from
    // the option.
    RailOptions off;
    off.showTopSpeedBurst = false;
    EXPECT_EQ(SnowDescentRailPainter(snapshotAt(1000), twoEdges, emptySharedList<TelemetryAltitudePoint>(), off)
                  .topSpeedBurst()
                  .fade,
              0.0);
}

TEST(SnowDescentRail, CounterIsFullCompactOrMissingByRoom) {
    const SnowRun run = minuteRun();
    // With both readouts off, the texts counted below belong to the counter alone.
    RailOptions counterOnly;
    counterOnly.showSpeedReadout = false;
    counterOnly.showAltitudeReadout = false;
    const SnowDescentRailPainter painter(snapshotAt(30000), run.track, run.altitude, counterOnly);
    EXPECT_EQ(textOps(painter, QSizeF(230, 460)), 2);  // title and value
    EXPECT_EQ(textOps(painter, QSizeF(230, 60)), 1);   // card lower than 130 s: value only
    EXPECT_EQ(textOps(painter, QSizeF(70, 460)), 0);   // no room beside the rail
    RailOptions both;
    // The two readouts bring the count from the counter's two texts to four.
    EXPECT_EQ(textOps(SnowDescentRailPainter(snapshotAt(30000), run.track, run.altitude, both), QSizeF(230, 460)), 4);
}

TEST(SnowDescentRate, LayoutTicksAndTexts) {
    const auto layout = SnowDescentRatePainter::layoutFor(QSizeF(200, 420), GaugeMarkingsSide::right);
    EXPECT_DOUBLE_EQ(layout.scale, 1.0);
    // Both rectangles are given by two opposite corners. At scale 1 the card is inset by 7 on each
    // side, and the rail is 22 wide, 8 in from the card's side and 10 in from its top and bottom.
    EXPECT_EQ(layout.card, QRectF(QPointF(7, 7), QPointF(193, 413)));
    EXPECT_EQ(layout.rail, QRectF(QPointF(15, 17), QPointF(37, 403)));
    const auto left = SnowDescentRatePainter::layoutFor(QSizeF(200, 420), GaugeMarkingsSide::left);
    EXPECT_DOUBLE_EQ(left.rail.right(), 193.0 - 8.0);

    struct TickCase {
        double max;
        int count;
        int majors;
    };
    // These three maxima give the same count of ticks, eleven with six of them major, and the
    // first and last sit exactly on the ends of the rail.
    for (const auto& c : std::vector<TickCase>{{50.0, 11, 6}, {10.0, 11, 6}, {5.0, 11, 6}}) {
        const auto ticks = SnowDescentRatePainter::ticksFor(layout, c.max);
        EXPECT_EQ(static_cast<int>(ticks.size()), c.count) << c.max;
        int majors = 0;
        for (const auto& tick : ticks) {
            majors += tick.major ? 1 : 0;
        }
        EXPECT_EQ(majors, c.majors) << c.max;
        EXPECT_DOUBLE_EQ(ticks.front().y, layout.rail.top());
        EXPECT_DOUBLE_EQ(ticks.back().y, layout.rail.bottom());
    }
    // An infinite maximum has no finite step between ticks, so the list must come back empty.
    EXPECT_TRUE(SnowDescentRatePainter::ticksFor(layout, std::numeric_limits<double>::infinity()).empty());

    struct TextCase {
        double rate;
        SnowVerticalSpeedUnit unit;
        const char* text;
    };
    // Rates come in ft/s whatever the display unit. At most one decimal is shown, and a zero
    // decimal is dropped: 10 ft/s is 3.048 m/s, shown as 3, while 11 ft/s is 3.3528 m/s, shown as
    // 3.4. Infinity is held at the largest 64-bit integer.
    for (const auto& c :
         std::vector<TextCase>{{0.0, SnowVerticalSpeedUnit::feetPerSecond, "0 ft/s"},
                               {12.46, SnowVerticalSpeedUnit::feetPerSecond, "12.5 ft/s"},
                               {1234.0, SnowVerticalSpeedUnit::feetPerSecond, "1,234 ft/s"},
                               {10.0, SnowVerticalSpeedUnit::metersPerSecond, "3 m/s"},
                               {11.0, SnowVerticalSpeedUnit::metersPerSecond, "3.4 m/s"},
                               {std::numeric_limits<double>::infinity(), SnowVerticalSpeedUnit::feetPerSecond,
                                "9,223,372,036,854,775,807 ft/s"}}) {
        EXPECT_EQ(formatDescentRate(c.rate, c.unit), c.text);
    }
}

TEST(SnowDescentRate, ScaleOfClimbsShortAndMissingTracks) {
    // A climb of 200 ft in 10 s. The gauge measures descent only, so the rate is 0 instead of
    // negative, and the scale is 5. A missing track gets a scale of 10 instead.
    const auto climb = makeSharedList<TelemetryAltitudePoint>({{0, 100}, {10000, 300}});
    const auto reading =
        SnowDescentRatePainter(snapshotAt(5000), climb, SnowVerticalSpeedUnit::feetPerSecond, GaugeMarkingsSide::right)
            .reading();
    EXPECT_EQ(reading.rate, 0.0);
    EXPECT_EQ(reading.scaleMax, 5.0);
    EXPECT_EQ(reading.glow, 0.0);
    EXPECT_EQ(SnowDescentRatePainter(snapshotAt(0), emptySharedList<TelemetryAltitudePoint>(),
                                     SnowVerticalSpeedUnit::feetPerSecond, GaugeMarkingsSide::right)
                  .reading()
                  .scaleMax,
              10.0);
    // Altitudes so large that their differences overflow: an infinite scale draws without ticks
    // and ends.
    const auto wild = makeSharedList<TelemetryAltitudePoint>({{0, 1.7e308}, {1000, -1.7e308}, {2000, -1.7e308}});
    const SnowDescentRatePainter huge(snapshotAt(1000), wild, SnowVerticalSpeedUnit::feetPerSecond,
                                      GaugeMarkingsSide::right);
    EXPECT_TRUE(std::isinf(huge.reading().scaleMax));
    EXPECT_FALSE(snowsOpsOf(huge, QSizeF(200, 420)).empty());
}

TEST(SnowSlopeAngle, GeometryAndReadoutSize) {
    // The pivot lies on the middle of the width and 48% of the way down (0.48 × 220 = 105.6). With
    // 0 as the second argument the spray starts straight below it, 150.376 - 105.6 = 44.776 lower.
    const auto geometry = SnowSlopeAnglePainter::geometryFor(QSizeF(220, 220), 0.0);
    EXPECT_DOUBLE_EQ(geometry.scale, 1.0);
    EXPECT_NEAR(geometry.pivot.x(), 110.0, 1e-9);
    EXPECT_NEAR(geometry.pivot.y(), 105.6, 1e-9);
    EXPECT_NEAR(geometry.iconSize, 117.832, 1e-9);
    EXPECT_NEAR(geometry.sprayOrigin.x(), 110.0, 1e-9);
    EXPECT_NEAR(geometry.sprayOrigin.y(), 150.376, 1e-3);
    EXPECT_LT(geometry.streamDirection.x(), 0.0);  // streaks run towards smaller x

    // The readout font shrinks on the 0.5 grid as the canvas narrows, never below 6.
    const SnowSlopeAnglePainter withSpeed(snapshotAt(0), emptySharedList<TelemetryTrackPoint>(),
                                          emptySharedList<TelemetryAltitudePoint>(), SlopeLineSport::snowboard, true,
                                          SpeedometerUnit::mph, 0.7);
    EXPECT_EQ(withSpeed.readoutFontSize(QSizeF(400, 220)), 22.0);
    // Each width is narrower than the last, so each size may stay the same or shrink but must not
    // grow.
    double previous = 22.0;
    for (const double width : {150.0, 110.0, 80.0, 50.0, 10.0}) {
        const double size = withSpeed.readoutFontSize(QSizeF(width, 220));
        EXPECT_LE(size, previous);
        EXPECT_GE(size, 6.0);
        // Multiples of 0.5 are exact in binary, so the remainder can be compared with 0 without a
        // tolerance.
        EXPECT_EQ(std::fmod(22.0 - size, 0.5), 0.0);
        previous = size;
    }
    EXPECT_EQ(withSpeed.readoutFontSize(QSizeF(10, 220)), 6.0);
    const SnowSlopeAnglePainter angleOnly(snapshotAt(0), emptySharedList<TelemetryTrackPoint>(),
                                          emptySharedList<TelemetryAltitudePoint>(), SlopeLineSport::snowboard, false,
                                          SpeedometerUnit::mph, 0.7);
    // In the same narrow canvas the angle alone fits at 15, while angle and speed together make a
    // longer text and need a smaller font.
    EXPECT_EQ(angleOnly.readoutFontSize(QSizeF(70, 400)), 15.0);
    EXPECT_LT(withSpeed.readoutFontSize(QSizeF(70, 400)), 15.0);
}

TEST(SnowSlopeAngle, SprayGrowsWithSpeedAndRepeatsAtTheSameTime) {
    // A fixed position with nothing random between paints: the last check paints this one object
    // twice and expects equal images.
    const SnowSlopeAnglePainter painter(snapshotAt(12345), emptySharedList<TelemetryTrackPoint>(),
                                        emptySharedList<TelemetryAltitudePoint>(), SlopeLineSport::snowboard, false,
                                        SpeedometerUnit::mph, 1.0);
    // Counts the operations of one frame. Position, angle and size stay fixed and the speed is
    // passed to the paint call directly, so a change in the count comes from speed or intensity.
    auto linesAt = [&](double speed, double intensity = 1.0) {
        const SnowSlopeAnglePainter p(snapshotAt(12345), emptySharedList<TelemetryTrackPoint>(),
                                      emptySharedList<TelemetryAltitudePoint>(), SlopeLineSport::snowboard, false,
                                      SpeedometerUnit::mph, intensity);
        const auto picture = recordPicture(QRectF(0, 0, 220, 220), [&](Canvas& canvas) {
            p.paintSlopeLine(canvas, QSizeF(220, 220), 20.0, 0.0, speed);
        });
        testing::PaintOpLog log(QSize(220, 220));
        {
            QPainter qp(&log);
            Canvas canvas(qp);
            picture->playback(canvas);
        }
        return log.ops().size();
    };
    // The count without spray, since 0.03 is too slow for any. An intensity of 0.01 must give the
    // same count even at high speed, so either limit alone turns the spray off.
    const auto none = linesAt(0.03);
    EXPECT_EQ(linesAt(0.9, 0.01), none);
    const auto slow = linesAt(0.1);    // glows and main streaks
    const auto medium = linesAt(0.2);  // and fine streaks
    const auto fast = linesAt(0.5);    // and sparkles
    EXPECT_GT(slow, none);
    // Asks for more than 16 further operations, so that a whole added group of streaks is needed
    // to pass and one or two extra shapes are not enough.
    EXPECT_GT(medium, slow + 2 * 8);
    EXPECT_GT(fast, medium);
    EXPECT_EQ(linesAt(0.5, 0.2) < fast, true);  // no sparkles at intensity 0.2

    // The same instant gives the same picture.
    EXPECT_EQ(render(painter, QSize(220, 220)), render(painter, QSize(220, 220)));
}

// The spray's streaks and dots and the rider's fills drawn straight into the frame, its glows blurred
// in one channel: against the same frame drawn under a clip of the whole picture (every shape then
// Qt's stroke, fill and blurred layer), at speeds from a crawl to flat out, on slopes from flat to
// steep, at the overlay's sizes. Edge pixels differ by up to a tenth of their ink where Qt cuts a
// small round end into a few lines, a little more where a streak's shadow and the streak both do.
TEST(SnowSlopeAngle, StraightFramesMatchQtsWithinEdgePixels) {
    struct Case {
        QSize size;
        double angle;
        double speed;
        double spray;
    };
    for (const Case& c : {Case{QSize(220, 220), 20.0, 0.5, 0.8}, Case{QSize(461, 259), 35.0, 0.9, 1.0},
                          Case{QSize(461, 259), 4.0, 0.15, 0.5}, Case{QSize(922, 518), 55.0, 1.0, 1.0},
                          Case{QSize(160, 120), 12.0, 0.35, 0.3}}) {
        // The position changes with the angle (5456 ms at 20 degrees, 6956 ms at 35), so the cases
        // also draw the spray at different instants.
        const SnowSlopeAnglePainter painter(snapshotAt(3456.0 + c.angle * 100.0), emptySharedList<TelemetryTrackPoint>(),
                                            emptySharedList<TelemetryAltitudePoint>(), SlopeLineSport::ski, true,
                                            SpeedometerUnit::kph, c.spray);
        const auto render = [&](bool throughQt) {
            QImage image = makeCanvasImage(c.size.width(), c.size.height());
            QPainter qp(&image);
            qp.fillRect(image.rect(), QColor(40, 60, 80));
            if (throughQt) {
                qp.setClipRect(image.rect());
            }
            Canvas canvas(qp);
            painter.paintSlopeLine(canvas, QSizeF(c.size), c.angle, 0.5, c.speed);
            qp.end();
            return image;
        };
        const testing::ImageDifference difference = testing::compareImages(render(false), render(true), 2);
        // The largest difference leaves room for single edge pixels. It would also pass a whole
        // picture shifted by 30 levels, so the share of differing pixels and the mean are bounded
        // as well.
        EXPECT_LE(difference.largestChannelDelta, 32) << c.size.width() << " × " << c.size.height();
        EXPECT_LT(difference.differingShare, 0.02) << c.size.width() << " × " << c.size.height();
        EXPECT_LT(difference.meanChannelDelta, 0.15) << c.size.width() << " × " << c.size.height();
    }
}

TEST(SnowPainters, PictogramsComeFromTheIconFont) {
    // Qt quietly substitutes another font when a family is not found, and that one would be valid
    // too. Comparing the family name below shows that the icon font itself was loaded.
    const QRawFont font = QRawFont::fromFont(QFont(QString::fromLatin1(kIconFontFamily)));
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), QString::fromLatin1(kIconFontFamily));
    EXPECT_TRUE(font.supportsCharacter(QChar(0xE513)));
    EXPECT_TRUE(font.supportsCharacter(QChar(0xE509)));
}

TEST(SnowPainters, RepaintTests) {
    const SnowRun run = minuteRun();
    const SnowRun other = minuteRun();
    const TelemetrySnapshot base = snapshotAt(1000);
    TelemetrySnapshot negativeZero = base;
    negativeZero.positionMs = 1000.0;
    TelemetrySnapshot moved = base;
    moved.positionMs = 1001;
    TelemetrySnapshot faster = base;
    faster.speedMph = 50;
    TelemetrySnapshot lost = base;
    lost.positionMs = std::nan("");

    // Builds a new painter each time, so the comparisons rest on what the painters hold and not on
    // their being the same object.
    auto rail = [&](const TelemetrySnapshot& s, const SnowRun& r, RailOptions o = {}) {
        return SnowDescentRailPainter(s, r.track, r.altitude, o);
    };
    RailOptions gates;
    gates.showLiftLineGates = false;
    // Equal values, the same lists and the same options, so there is nothing to draw again.
    EXPECT_FALSE(rail(negativeZero, run).needsRepaint(rail(base, run)));
    EXPECT_TRUE(rail(moved, run).needsRepaint(rail(base, run)));
    EXPECT_TRUE(rail(faster, run).needsRepaint(rail(base, run)));
    // NaN is unequal even to itself, so a frame whose position is lost repaints each time instead
    // of being taken as unchanged.
    EXPECT_TRUE(rail(lost, run).needsRepaint(rail(lost, run)));
    // The other run holds the same numbers in its own lists. It still repaints, because lists are
    // told apart by identity and not by comparing their points.
    EXPECT_TRUE(rail(base, other).needsRepaint(rail(base, run)));
    EXPECT_TRUE(rail(base, run, gates).needsRepaint(rail(base, run)));

    auto rate = [&](const TelemetrySnapshot& s, const TelemetryAltitudePoints& a,
                    SnowVerticalSpeedUnit u = SnowVerticalSpeedUnit::feetPerSecond) {
        return SnowDescentRatePainter(s, a, u, GaugeMarkingsSide::right);
    };
    EXPECT_FALSE(rate(faster, run.altitude).needsRepaint(rate(base, run.altitude)));  // speed is not drawn
    EXPECT_TRUE(rate(moved, run.altitude).needsRepaint(rate(base, run.altitude)));
    EXPECT_TRUE(rate(base, other.altitude).needsRepaint(rate(base, run.altitude)));
    EXPECT_TRUE(
        rate(base, run.altitude, SnowVerticalSpeedUnit::metersPerSecond).needsRepaint(rate(base, run.altitude)));

    auto slope = [&](const TelemetrySnapshot& s, double spray, SlopeLineSport sport = SlopeLineSport::snowboard) {
        return SnowSlopeAnglePainter(s, run.track, run.altitude, sport, false, SpeedometerUnit::mph, spray);
    };
    // This painter is built without the speed readout, so a change in the snapshot's speed alone
    // does not change its picture.
    EXPECT_FALSE(slope(faster, 0.7).needsRepaint(slope(base, 0.7)));
    EXPECT_TRUE(slope(moved, 0.7).needsRepaint(slope(base, 0.7)));
    EXPECT_TRUE(slope(base, std::nan("")).needsRepaint(slope(base, std::nan(""))));
    EXPECT_TRUE(slope(base, 0.7, SlopeLineSport::ski).needsRepaint(slope(base, 0.7)));
    EXPECT_TRUE(slope(base, 0.7).needsRepaint(rate(base, run.altitude)));  // another class
}

TEST(SnowPainters, HostileValuesDrawSafely) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const SnowRun run = minuteRun();
    // NaN, infinity and a huge finite altitude in one list, so that differences between
    // neighbouring points are not finite either.
    const auto wildAltitude = makeSharedList<TelemetryAltitudePoint>({{0, nan}, {1000, inf}, {2000, -1e300}});
    std::vector<TelemetryTrackPoint> wildTrackList = {{.ctsMs = 0, .speedNorm = nan, .odometerMiles = inf},
                                                      {.ctsMs = 1e300, .speedNorm = inf, .odometerMiles = nan}};
    const auto wildTrack = makeSharedList(wildTrackList);
    RailOptions hostileOptions;
    hostileOptions.visualIntensity = nan;
    for (const double value : {nan, inf, -inf, 1e300, -1e300}) {
        // The same value serves as position, speed and altitude, and further down as the spray's
        // intensity, so that several inputs go wrong at once.
        const TelemetrySnapshot snapshot = snapshotAt(value, value, value);
        // The ordinary run shows that a bad snapshot alone does no harm to good lists, and the
        // wild one makes both bad.
        for (const SnowRun& r : {run, SnowRun{wildTrack, wildAltitude}}) {
            const SnowDescentRailPainter railPainter(snapshot, r.track, r.altitude, hostileOptions);
            const SnowDescentRatePainter ratePainter(snapshot, r.altitude, SnowVerticalSpeedUnit::metersPerSecond,
                                                     GaugeMarkingsSide::left);
            const SnowSlopeAnglePainter slopePainter(snapshot, r.track, r.altitude, SlopeLineSport::ski, true,
                                                     SpeedometerUnit::kph, value);
            for (const CanvasPainter* painter :
                 std::initializer_list<const CanvasPainter*>{&railPainter, &ratePainter, &slopePainter}) {
                // Mixes sizes with no area, a NaN width and negative sides with small but real
                // ones, where margins may use up the whole canvas.
                for (const QSizeF size : {QSizeF(0, 0), QSizeF(23, 400), QSizeF(24, 24), QSizeF(400, 60),
                                          QSizeF(nan, 100), QSizeF(-10, -10)}) {
                    // A painter may draw nothing at all here, and the loop then passes: what
                    // matters is that painting ends and that whatever is drawn has finite bounds.
                    for (const auto& op : snowsOpsOf(*painter, size)) {
                        EXPECT_TRUE(std::isfinite(op.deviceBounds.x()) && std::isfinite(op.deviceBounds.width()))
                            << op.kind.toStdString();
                    }
                }
            }
        }
    }
}

TEST(SnowPainters, Goldens) {
    const SnowRun run = minuteRun();
    // At 24 s the run's altitude is 5600 ft, the same as the snapshot's, so the stored pictures
    // show a consistent moment of the run.
    const TelemetrySnapshot snapshot = snapshotAt(24000, 38.0, 5600.0);
    EXPECT_TRUE(testing::matchesGolden(
        render(SnowDescentRailPainter(snapshot, run.track, run.altitude, RailOptions{}), QSize(230, 460)),
        QStringLiteral("snow_descent_rail"), 2, 0.004));
    EXPECT_TRUE(testing::matchesGolden(
        render(SnowDescentRatePainter(snapshot, run.altitude, SnowVerticalSpeedUnit::feetPerSecond,
                                      GaugeMarkingsSide::right),
               QSize(200, 420)),
        QStringLiteral("snow_descent_rate"), 2, 0.004));
    EXPECT_TRUE(
        testing::matchesGolden(render(SnowSlopeAnglePainter(snapshot, run.track, run.altitude,
                                                            SlopeLineSport::snowboard, true, SpeedometerUnit::mph, 0.8),
                                      QSize(220, 220)),
                               QStringLiteral("snow_slope_angle"), 2, 0.004));
}

}  // namespace
}  // namespace orvelle
