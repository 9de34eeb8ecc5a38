#include "painters/paint/dirtbike_trip_gauge_painter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painter_ops.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"
#include "support/not_a_number.h"

namespace orvelle {
namespace {

using Op = testing::PaintOpLog::Op;
using testing::ofKind;
using testing::Route;
using testing::visibleOps;

using orvelle::testing::kNaN;
const QColor kResetRed = QColor::fromRgba(0xFFF43F5Eu);
const QColor kResetDigits = QColor::fromRgba(0xFFFFE4E6u);
const QColor kCyan = QColor::fromRgba(0xFF22D3EEu);

// Ten miles over 100 s at a steady pace.
TelemetryTrackPoints steadyTrack() {
    std::vector<TelemetryTrackPoint> points;
    for (int i = 0; i <= 10; ++i) {
        TelemetryTrackPoint point;
        point.ctsMs = i * 10000.0;
        point.odometerMiles = i;
        point.speedMps = 160.9;
        points.push_back(point);
    }
    return makeSharedList(points);
}

const TelemetryTrackPoints& dirtbikeTripSharedTrack() {
    static const TelemetryTrackPoints track = steadyTrack();
    return track;
}

TelemetrySnapshot dirtbikeTripSnapshotAt(double positionMs) {
    TelemetrySnapshot snapshot;
    snapshot.positionMs = positionMs;
    snapshot.odometerMiles = positionMs / 10000.0;
    return snapshot;
}

DirtbikeTripGaugeSettings::Ptr settingsWith(DirtbikeTripStyle style, double opacity = 1.0,
                                            DirtbikeTripRollerStyle roller = DirtbikeTripRollerStyle::photorealMoto,
                                            std::vector<double> resets = {}) {
    return DirtbikeTripGaugeSettings().copyWith(
        {.style = style, .rollerStyle = roller, .tripResetPointsMs = std::move(resets), .gaugeOpacity = opacity});
}

std::vector<Op> paintOps(const TelemetrySnapshot& snapshot, const DirtbikeTripGaugeSettings::Ptr& settings,
                         const QSizeF& size = QSizeF(240, 120)) {
    const DirtbikeTripGaugePainter painter(snapshot, settings, dirtbikeTripSharedTrack());
    return testing::opsOf([&](Canvas& canvas) { painter.paint(canvas, size); }, size, Route::direct);
}

int dirtbikeTripCountPen(const std::vector<Op>& ops, const QColor& color) {
    return int(std::count_if(ops.begin(), ops.end(), [&](const Op& op) { return op.penColor == color; }));
}

int countShapeFill(const std::vector<Op>& ops, const QColor& color) {
    return int(std::count_if(ops.begin(), ops.end(),
                             [&](const Op& op) { return op.kind != "text" && op.brushColor == color; }));
}

}  // namespace

TEST(DirtbikeTripGauge, RollerCellsTurnOnlyWhileTheLowerPlaceRollsOver) {
    struct Case {
        double distance;
        double cells[5];
    };
    const Case cases[] = {
        {12.34, {0, 0, 1, 2, 123.4}}, {9.95, {0, 0, 0.95, 9.5, 99.5}},
        {19.9, {0, 0, 1.9, 9, 199}},  {9999.9, {9.999, 9.99, 9.9, 9, 99999}},
        {0, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(rollerDigitValue(i, c.distance * 10.0), c.cells[i], 1e-9) << "cell " << i;
        }
    }
    EXPECT_TRUE(std::isnan(rollerDigitValue(2, kNaN)));

    EXPECT_EQ(formatTripDistance(12.34), QStringLiteral("12.3"));
    EXPECT_EQ(formatTripDistance(99.96), QStringLiteral("100.0"));
    EXPECT_EQ(formatTripDistance(123.4), QStringLiteral("123"));
}

TEST(DirtbikeTripGauge, RollerDigitsSitByTheirFraction) {
    // 12.34 miles: the tens cell rests on 1 (2 a pitch below), the units cell on 2 (3 below), and the
    // tenths cell shows 3 raised by 0.4 of the pitch with 4 coming in from below. Recorded, each digit
    // arrives as its glyph outline where it sits; the same glyph in two cells compares exactly.
    const DirtbikeTripGaugePainter painter(dirtbikeTripSnapshotAt(123400), settingsWith(DirtbikeTripStyle::classicRoller),
                                           dirtbikeTripSharedTrack());
    const QSizeF size(240, 120);
    const auto texts =
        testing::textsOf(testing::opsOf([&](Canvas& canvas) { painter.paint(canvas, size); }, size, Route::recorded));
    ASSERT_EQ(texts.size(), 12u);  // "TRIP", the unit, two digits in each of five cells
    const auto digit = [&](int cell, int which) {
        return texts[static_cast<size_t>(2 + 2 * cell + which)].deviceBounds;
    };
    const double pitch = digit(2, 1).center().y() - digit(3, 0).center().y();  // "2" below the tens, "2" at rest
    // The pitch is 0.82 of the digit rectangle: the roller window (0.52h) less two 0.04h insets, less
    // 0.07 of a cell's width on each side.
    const double window = 0.52 * 120 - 2 * 0.04 * 120;
    const double cellWidth = (0.88 * 240 - 2 * 0.04 * 120) * (1 - 4 * 0.012) / 5;
    EXPECT_NEAR(pitch, 0.82 * (window - 0.14 * cellWidth), 1e-3);
    EXPECT_NEAR(digit(3, 1).center().y() - digit(4, 0).center().y(), 1.4 * pitch, 1e-3);  // the two "3"s
    EXPECT_NEAR(digit(0, 0).center().y(), digit(1, 0).center().y(), 1e-3);                // "0"s at rest
}

TEST(DirtbikeTripGauge, ZeroOpacityLeavesOnlyTheOwnColours) {
    // Resetting 500 ms after a reset at 50 s: every style shows its reset colour.
    struct Case {
        DirtbikeTripStyle style;
        size_t keptAtZero;  // ops still visible with the gauge fully transparent
        size_t visibleAtFull;
    };
    const Case cases[] = {
        // ten roller digits and "RESET"; at full also the card, the header pair, the window, five
        // cells and the decimal point
        {DirtbikeTripStyle::classicRoller, 11, 11 + 1 + 2 + 1 + 5 + 1},
        // distance and unit; at full also the card and "TRIP DISTANCE"
        {DirtbikeTripStyle::digitalPanel, 2, 2 + 2},
        // the bar fill and the text; at full also the card and the bar track
        {DirtbikeTripStyle::rallyStrip, 2, 2 + 2},
    };
    const TelemetrySnapshot snapshot = dirtbikeTripSnapshotAt(50500);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        const std::vector<double> resets{50000};
        const auto none =
            paintOps(snapshot, settingsWith(c.style, 0.0, DirtbikeTripRollerStyle::photorealMoto, resets));
        const auto full =
            paintOps(snapshot, settingsWith(c.style, 1.0, DirtbikeTripRollerStyle::photorealMoto, resets));
        EXPECT_EQ(visibleOps(none).size(), c.keptAtZero);
        // Gradient cards count by their stroke.
        EXPECT_EQ(visibleOps(full).size(), c.visibleAtFull);
        const auto texts = ofKind(none, QStringLiteral("text"));
        switch (c.style) {
            case DirtbikeTripStyle::classicRoller:
                EXPECT_EQ(dirtbikeTripCountPen(texts, kResetDigits), 10);
                EXPECT_EQ(dirtbikeTripCountPen(texts, kResetRed), 1);
                break;
            case DirtbikeTripStyle::digitalPanel:
                EXPECT_EQ(dirtbikeTripCountPen(texts, kResetRed), 1);
                break;
            case DirtbikeTripStyle::rallyStrip:
                EXPECT_EQ(countShapeFill(none, kResetRed), 1);
                break;
        }
    }
    // Without a reset the same fields take their resting colours and "RESET" is gone.
    const auto resting = ofKind(paintOps(snapshot, settingsWith(DirtbikeTripStyle::classicRoller)), "text");
    EXPECT_EQ(dirtbikeTripCountPen(resting, kResetDigits) + dirtbikeTripCountPen(resting, kResetRed), 0);
    EXPECT_EQ(dirtbikeTripCountPen(ofKind(paintOps(snapshot, settingsWith(DirtbikeTripStyle::digitalPanel)), "text"), kCyan), 1);
}

TEST(DirtbikeTripGauge, CompactBelow170By66) {
    // The roller window starts higher on a compact gauge: 0.3h in place of 0.34h, plus the 0.04h inset.
    struct Case {
        QSizeF size;
        bool compact;
    };
    for (const Case& c : {Case{QSizeF(169, 200), true}, Case{QSizeF(170, 66), false}, Case{QSizeF(170, 65.9), true},
                          Case{QSizeF(400, 200), false}}) {
        SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height());
        const auto ops = paintOps(dirtbikeTripSnapshotAt(1000), settingsWith(DirtbikeTripStyle::classicRoller), c.size);
        const QColor cellFill = QColor::fromRgba(0xFF020617u);
        const auto cell = std::find_if(ops.begin(), ops.end(), [&](const Op& op) { return op.brushColor == cellFill; });
        ASSERT_NE(cell, ops.end());
        const double h = c.size.height();
        EXPECT_NEAR(cell->deviceBounds.top(), (c.compact ? 0.3 : 0.34) * h + 0.04 * h, 1e-6);
    }
}

TEST(DirtbikeTripGauge, RallyTextShrinksThenGivesUp) {
    struct Case {
        QSizeF size;
        bool drawn;
    };
    // "TRIP 1.0 MI": fits at once on a wide strip, after a few shrinks on a narrower one, and not
    // after five on a tall narrow one.
    for (const Case& c : {Case{QSizeF(600, 100), true}, Case{QSizeF(200, 120), true}, Case{QSizeF(170, 1000), false}}) {
        SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height());
        const DirtbikeTripGaugePainter painter(dirtbikeTripSnapshotAt(10000), settingsWith(DirtbikeTripStyle::rallyStrip),
                                               dirtbikeTripSharedTrack());
        // Recorded, the text arrives as glyph outlines in place (one path for the line).
        const auto texts = testing::textsOf(
            testing::opsOf([&](Canvas& canvas) { painter.paint(canvas, c.size); }, c.size, Route::recorded), 255);
        const auto bright = std::count_if(texts.begin(), texts.end(),
                                          [](const Op& op) { return op.brushColor == QColor::fromRgba(0xFFF8FAFCu); });
        ASSERT_EQ(bright, c.drawn ? 1 : 0);
        if (c.drawn) {
            const QRectF bounds = texts.back().deviceBounds;
            EXPECT_LE(bounds.width(), 0.88 * c.size.width());
            EXPECT_NEAR(bounds.left(), 0.06 * c.size.width(), 3.0);
            EXPECT_NEAR(bounds.center().y(), 0.74 * c.size.height(), 0.1 * c.size.height());
        }
    }
    // The bar fill covers the part of the current mile: 0.25 of the track at 2.25 miles.
    const auto ops = paintOps(dirtbikeTripSnapshotAt(22500), settingsWith(DirtbikeTripStyle::rallyStrip), QSizeF(400, 100));
    const auto fill =
        std::find_if(ops.begin(), ops.end(), [&](const Op& op) { return op.kind != "text" && op.brushColor == kCyan; });
    ASSERT_NE(fill, ops.end());
    EXPECT_NEAR(fill->deviceBounds.width(), 0.25 * 0.88 * 400, 1e-6);
}

TEST(DirtbikeTripGauge, TooSmallOrNonFiniteDrawsNothing) {
    const auto settings = settingsWith(DirtbikeTripStyle::classicRoller);
    const double inf = std::numeric_limits<double>::infinity();
    for (const QSizeF& size : {QSizeF(39, 100), QSizeF(100, 23), QSizeF(kNaN, 100), QSizeF(100, inf), QSizeF(0, 0)}) {
        EXPECT_TRUE(paintOps(dirtbikeTripSnapshotAt(1000), settings, size).empty());
    }
    EXPECT_FALSE(paintOps(dirtbikeTripSnapshotAt(1000), settings, QSizeF(40, 24)).empty());
    {
        // A box far larger than the frame (a scale gone wrong in a project file) paints into the
        // frame without holding a picture of its own size.
        QImage image = makeCanvasImage(64, 64);
        QPainter painter(&image);
        Canvas canvas(painter);
        for (const DirtbikeTripStyle style :
             {DirtbikeTripStyle::classicRoller, DirtbikeTripStyle::digitalPanel, DirtbikeTripStyle::rallyStrip}) {
            DirtbikeTripGaugePainter(dirtbikeTripSnapshotAt(1000), settingsWith(style), dirtbikeTripSharedTrack())
                .paint(canvas, QSizeF(1e5, 1e5));
        }
    }
    // Broken telemetry still paints a bounded counter.
    TelemetrySnapshot broken = dirtbikeTripSnapshotAt(kNaN);
    broken.odometerMiles = inf;
    for (const DirtbikeTripStyle style :
         {DirtbikeTripStyle::classicRoller, DirtbikeTripStyle::digitalPanel, DirtbikeTripStyle::rallyStrip}) {
        EXPECT_FALSE(paintOps(broken, settingsWith(style, kNaN)).empty());
    }
}

TEST(DirtbikeTripGauge, RepaintsOnIdentityLengthAndLastPoint) {
    const auto settings = settingsWith(DirtbikeTripStyle::digitalPanel);
    const TelemetrySnapshot snapshot = dirtbikeTripSnapshotAt(5000);
    const auto trackWith = [](const std::function<void(TelemetryTrackPoint&)>& change, size_t count = 11) {
        return testing::trackWithLastPointChanged(dirtbikeTripSharedTrack(), change, count);
    };
    const DirtbikeTripGaugePainter base(snapshot, settings, dirtbikeTripSharedTrack());
    struct Case {
        const char* what;
        DirtbikeTripGaugePainter painter;
        bool repaints;
    };
    const Case cases[] = {
        {"same objects", DirtbikeTripGaugePainter(snapshot, settings, dirtbikeTripSharedTrack()), false},
        {"equal copy of the track", DirtbikeTripGaugePainter(snapshot, settings, trackWith([](auto&) {})), false},
        {"last speed only", DirtbikeTripGaugePainter(snapshot, settings, trackWith([](auto& p) { p.speedMps = 1; })),
         false},
        {"last odometer",
         DirtbikeTripGaugePainter(snapshot, settings, trackWith([](auto& p) { p.odometerMiles += 1; })), true},
        {"last time", DirtbikeTripGaugePainter(snapshot, settings, trackWith([](auto& p) { p.ctsMs += 1; })), true},
        {"shorter", DirtbikeTripGaugePainter(snapshot, settings, trackWith([](auto&) {}, 10)), true},
        {"equal settings, new object",
         DirtbikeTripGaugePainter(snapshot, settingsWith(DirtbikeTripStyle::digitalPanel), dirtbikeTripSharedTrack()), true},
        {"moved", DirtbikeTripGaugePainter(dirtbikeTripSnapshotAt(5001), settings, dirtbikeTripSharedTrack()), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.painter.needsRepaint(base), c.repaints) << c.what;
    }
    // Two empty tracks compare equal; a NaN at the end never does.
    const DirtbikeTripGaugePainter empty(snapshot, settings, nullptr);
    EXPECT_FALSE(
        DirtbikeTripGaugePainter(snapshot, settings, makeSharedList<TelemetryTrackPoint>({})).needsRepaint(empty));
    const auto nan = trackWith([](auto& p) { p.odometerMiles = kNaN; });
    EXPECT_TRUE(DirtbikeTripGaugePainter(snapshot, settings, nan)
                    .needsRepaint(DirtbikeTripGaugePainter(snapshot, settings, nan)));
}

TEST(DirtbikeTripGauge, Goldens) {
    struct Case {
        DirtbikeTripStyle style;
        DirtbikeTripRollerStyle roller;
        const char* name;
    };
    const Case cases[] = {
        {DirtbikeTripStyle::classicRoller, DirtbikeTripRollerStyle::photorealMoto, "dirtbike_trip_roller_moto"},
        {DirtbikeTripStyle::classicRoller, DirtbikeTripRollerStyle::retroAmber, "dirtbike_trip_roller_amber"},
        {DirtbikeTripStyle::classicRoller, DirtbikeTripRollerStyle::modernMono, "dirtbike_trip_roller_mono"},
        {DirtbikeTripStyle::digitalPanel, DirtbikeTripRollerStyle::photorealMoto, "dirtbike_trip_digital"},
        {DirtbikeTripStyle::rallyStrip, DirtbikeTripRollerStyle::photorealMoto, "dirtbike_trip_rally"},
    };
    for (const Case& c : cases) {
        QImage image = makeCanvasImage(184, 84);
        {
            QPainter painter(&image);
            Canvas canvas(painter);
            DirtbikeTripGaugePainter(dirtbikeTripSnapshotAt(123400), settingsWith(c.style, 1.0, c.roller), dirtbikeTripSharedTrack())
                .paint(canvas, QSizeF(184, 84));
        }
        EXPECT_TRUE(testing::matchesGolden(image, QString::fromLatin1(c.name)));
    }
}

}  // namespace orvelle
