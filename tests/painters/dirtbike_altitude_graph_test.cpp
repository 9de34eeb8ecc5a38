/*
 * Checks the painter of the altitude graph through the operations it issues, its layout, its
 * helper results and finished pictures. The tests start from an Options value holding the sample
 * snapshot and profile, change the fields under test and let painterWith turn it into a painter.
 * That painter then draws either into an operation log, directly or recorded and replayed, or into
 * an image. The profile is one list shared by the default options, while the track is built anew
 * unless a test passes its own, which matters where repainting depends on object identity.
 */
#include "painters/paint/dirtbike_altitude_graph_painter.h"

#include <cmath>
#include <limits>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_picture.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"
#include "painter_ops.h"
#include "support/not_a_number.h"

namespace orvelle {
namespace {

using Op = testing::PaintOpLog::Op;

using orvelle::testing::kNaN;

// The sample profile of the preview swatch and a track whose speed rises and falls over it.
TelemetryAltitudePoints swatchProfile() {
    std::vector<TelemetryAltitudePoint> points;
    const double feet[] = {4920, 5010, 4970, 5180, 5240};
    const double seconds[] = {0, 10, 20, 30, 42};
    for (int i = 0; i < 5; ++i) {
        points.push_back({seconds[i] * 1000.0, feet[i]});
    }
    return makeSharedList(points);
}

// The times are those of swatchProfile, so each profile point falls exactly on a track point and
// its gradient colour comes from one of these speeds without interpolation. Both arrays and the
// loop bound have to keep the same length.
TelemetryTrackPoints swatchTrack() {
    std::vector<TelemetryTrackPoint> points;
    const double norms[] = {0.25, 0.45, 0.68, 0.86, 0.74};
    const double seconds[] = {0, 10, 20, 30, 42};
    for (int i = 0; i < 5; ++i) {
        TelemetryTrackPoint point;
        point.ctsMs = seconds[i] * 1000.0;
        point.speedNorm = norms[i];
        points.push_back(point);
    }
    return makeSharedList(points);
}

// The position is the profile's last time and the altitude its highest, so the cursor dot lands on
// the end of the line, at the plot's right edge and the band's top. Tests that expect the dot
// elsewhere change these two fields.
TelemetrySnapshot swatchSnapshot() {
    TelemetrySnapshot snapshot;
    snapshot.positionMs = 42000;
    snapshot.speedMph = 72;
    snapshot.speedKmh = 116;
    snapshot.altitudeFt = 5240;
    return snapshot;
}

// One profile object for every painter a test builds, so repaint tests see the same list.
const TelemetryAltitudePoints& sharedProfile() {
    static const TelemetryAltitudePoints profile = swatchProfile();
    return profile;
}

struct Options {
    TelemetrySnapshot snapshot = swatchSnapshot();
    TelemetryAltitudePoints profile = sharedProfile();
    DirtbikeAltitudeFillMode mode = DirtbikeAltitudeFillMode::speedGradient;
    double opacity = 0.42;
    DirtbikeAltitudeUnit altitudeUnit = DirtbikeAltitudeUnit::feet;
    SpeedometerUnit speedUnit = SpeedometerUnit::mph;
    bool altitudeReadout = true;
    bool speedReadout = true;
};

// The default track is evaluated on every call, so two painters made without a track hold equal
// but different lists. Tests of needsRepaint therefore have to pass one track to both.
DirtbikeAltitudeGraphPainter painterWith(const Options& o, const TelemetryTrackPoints& track = swatchTrack()) {
    return DirtbikeAltitudeGraphPainter(o.snapshot, track, o.profile, 0xFF22D3EEu, o.opacity, o.mode, o.altitudeUnit,
                                        o.speedUnit, o.altitudeReadout, o.speedReadout);
}

using testing::ofKind;
using testing::Route;

// Shapes are mostly read from the direct route. Tests that look for the readouts ask for
// Route::recorded, since readoutsOf works on text that was recorded and replayed.
std::vector<Op> dirtbikeAltitudeGraphOpsOf(const CanvasPainter& painter, const QSizeF& size, Route route = Route::direct) {
    return testing::opsOf([&](Canvas& canvas) { painter.paint(canvas, size); }, size, route);
}

// The readouts: text recorded and replayed, opaque enough to tell from the area's solid fill.
std::vector<Op> readoutsOf(const std::vector<Op>& ops) {
    return testing::textsOf(ops, 201);
}

TEST(DirtbikeAltitudeGraph, SwatchLayoutProfileAndGradient) {
    // The expected numbers fit a scale of 360 / 140 = 2.5714, with margins of 13 units at the
    // sides (33.43), 14 above (36) and 16 below (41.14). The plot is then 282.86 high and the band
    // runs from 16 % to 84 % of it: 36 + 45.26 = 81.26 and 36 + 237.6 = 273.6.
    const QSizeF box(654.5, 360);
    const auto layout = DirtbikeAltitudeGraphPainter::layoutFor(box);
    EXPECT_NEAR(layout.scale, 2.5714, 1e-4);
    EXPECT_NEAR(layout.plot.left(), 33.43, 0.005);
    EXPECT_NEAR(layout.plot.top(), 36, 1e-9);
    EXPECT_NEAR(layout.plot.right(), 621.07, 0.005);
    EXPECT_NEAR(layout.plot.bottom(), 318.86, 0.005);
    EXPECT_NEAR(layout.band.top(), 81.26, 0.005);
    EXPECT_NEAR(layout.band.bottom(), 273.6, 0.005);

    const auto painter = painterWith({});
    const auto ops = dirtbikeAltitudeGraphOpsOf(painter, box);
    const auto paths = ofKind(ops, QStringLiteral("path"));
    // An assertion that stops the test, because the checks below index both paths. The x of a
    // point follows its time and the y its altitude within the profile's range: 10 s gives 33.43 +
    // 10/42 × 587.64 = 173.34, and 5010 ft gives 273.6 − 90/320 × 192.34 = 219.5.
    ASSERT_EQ(paths.size(), 2u);  // the area, then the line
    // The line through (33.43, 273.6), (173.34, 219.5), (313.26, 243.55), (453.17, 117.32), (621.07, 81.26).
    EXPECT_NEAR(paths[1].deviceBounds.left(), 33.43, 0.005);
    EXPECT_NEAR(paths[1].deviceBounds.right(), 621.07, 0.005);
    EXPECT_NEAR(paths[1].deviceBounds.top(), 81.26, 0.005);
    EXPECT_NEAR(paths[1].deviceBounds.bottom(), 273.6, 0.005);
    EXPECT_NEAR(paths[0].deviceBounds.bottom(), 318.86, 0.005);  // the area reaches the plot's bottom
    EXPECT_FALSE(paths[0].brushColor.isValid());                 // a gradient
    const auto dots = ofKind(ops, QStringLiteral("ellipse"));
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_NEAR(dots[0].deviceBounds.center().x(), 621.07, 0.005);
    EXPECT_NEAR(dots[0].deviceBounds.center().y(), 81.26, 0.005);

    const std::vector<TelemetryAltitudePoint> samples = *sharedProfile();
    const auto gradient = painter.speedGradient(samples);
    ASSERT_TRUE(gradient);
    // A stop is the sample's share of the time span, as 10 / 42 = 0.2381. Its hue falls from 120
    // at no speed to 0 at full speed: 0.45 gives 120 × 0.55 = 66.
    const double stops[] = {0, 0.2381, 0.4762, 0.7143, 1};
    const double hues[] = {90, 66, 38.4, 16.8, 31.2};
    ASSERT_EQ(gradient->stops.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(gradient->stops[i], stops[i], 1e-4) << i;
        HslColor expected;
        expected.hue = hues[i];
        expected.saturation = 0.92;
        expected.lightness = 0.58;
        // The fill opacity is part of every stop's colour, so a change of opacity has to show up
        // here.
        EXPECT_EQ(gradient->colors[i], colorWithOpacity(expected.toColor(), 0.42)) << i;
    }

    // Readouts "5240 ft" above the band and "72 mph" below it, at font size 33.94.
    EXPECT_EQ(painter.altitudeText(), "5240 ft");
    EXPECT_EQ(painter.speedText(), "72 mph");
    // The altitude comes first and the speed second; the checks below rely on that order.
    const auto texts = readoutsOf(dirtbikeAltitudeGraphOpsOf(painter, box, Route::recorded));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_LE(texts[0].deviceBounds.bottom(), layout.band.top());
    EXPECT_GE(texts[1].deviceBounds.top(), layout.band.bottom());
    EXPECT_LE(texts[0].deviceBounds.right(), layout.plot.right() + 0.5);     // kept inside at the cursor
    EXPECT_NEAR(texts[0].deviceBounds.height(), 33.94 * 0.73, 33.94 * 0.1);  // cap height of the face
}

TEST(DirtbikeAltitudeGraph, SamplesFromLongProfiles) {
    // The step is the count divided by the width, rounded down: 10000 / 300 gives 33. Indexes 0,
    // 33, … 9999 make 304 entries, and the last one is already the end of the profile, so it isn't
    // added twice.
    const auto large = DirtbikeAltitudeGraphPainter::sampleIndexes(10000, 300);
    EXPECT_EQ(large.size(), 304u);
    EXPECT_EQ(large[1], 33u);
    EXPECT_EQ(large.back(), 9999u);
    // Below two points per unit of width the step is 1 and every point stays.
    EXPECT_EQ(DirtbikeAltitudeGraphPainter::sampleIndexes(599, 300).size(), 599u);
    const auto tail = DirtbikeAltitudeGraphPainter::sampleIndexes(1000, 300);  // step 3: 0 … 999
    EXPECT_EQ(tail.back(), 999u);
    EXPECT_EQ(DirtbikeAltitudeGraphPainter::sampleIndexes(70, 10).size(), 36u);  // at least 32 wide: step 2, then 69
    // A width that is not a number must still give usable indexes; a profile this short is kept
    // whole.
    EXPECT_EQ(DirtbikeAltitudeGraphPainter::sampleIndexes(5, kNaN).size(), 5u);
}

TEST(DirtbikeAltitudeGraph, PlaceholderSolidFillAndTinyCanvases) {
    const QSizeF box(654.5, 360);
    const auto layout = DirtbikeAltitudeGraphPainter::layoutFor(box);
    // A line needs two points. With none or one, the area and line are left out and a single dot
    // stands in the middle of the band, while both readouts still show the snapshot's values.
    for (const auto& profile :
         {emptySharedList<TelemetryAltitudePoint>(), makeSharedList(std::vector<TelemetryAltitudePoint>{{0, 100}})}) {
        Options options;
        options.profile = profile;
        const auto ops = dirtbikeAltitudeGraphOpsOf(painterWith(options), box);
        EXPECT_TRUE(ofKind(ops, QStringLiteral("path")).empty());
        const auto dots = ofKind(ops, QStringLiteral("ellipse"));
        ASSERT_EQ(dots.size(), 1u);
        EXPECT_NEAR(dots[0].deviceBounds.center().x(), layout.band.center().x(), 1e-9);
        EXPECT_NEAR(dots[0].deviceBounds.center().y(), layout.band.center().y(), 1e-9);
        EXPECT_EQ(readoutsOf(dirtbikeAltitudeGraphOpsOf(painterWith(options), box, Route::recorded)).size(), 2u);
    }
    Options solid;
    solid.mode = DirtbikeAltitudeFillMode::solid;
    solid.opacity = 0.0;
    solid.altitudeReadout = false;
    solid.speedReadout = false;
    const auto solidOps = dirtbikeAltitudeGraphOpsOf(painterWith(solid), box, Route::recorded);
    const auto area = ofKind(solidOps, QStringLiteral("path"));
    // At opacity 0 the area is still issued, with a fully transparent brush, so it remains the
    // first path. The count is only a lower bound on this recorded route.
    ASSERT_GE(area.size(), 2u);
    EXPECT_EQ(area[0].brushColor.alpha(), 0);
    EXPECT_TRUE(readoutsOf(solidOps).empty());

    // 20 units high: e 0.6, a plot 2 units high, nothing drawn. Bad sizes likewise.
    for (const QSizeF size : {QSizeF(300, 20), QSizeF(0, 200), QSizeF(300, kNaN), QSizeF(-3, 200)}) {
        EXPECT_TRUE(dirtbikeAltitudeGraphOpsOf(painterWith({}), size).empty()) << size.height();
    }
    // 24 units high: the readouts are taller than the plot and end at its bottom.
    const auto small = DirtbikeAltitudeGraphPainter::layoutFor(QSizeF(300, 24));
    // Only the bottom edge is checked, as at this height the text can't fit between the plot's top
    // and bottom.
    const auto smallTexts = readoutsOf(dirtbikeAltitudeGraphOpsOf(painterWith({}), QSizeF(300, 24), Route::recorded));
    ASSERT_EQ(smallTexts.size(), 2u);
    EXPECT_LE(smallTexts[0].deviceBounds.bottom(), small.plot.bottom() + 0.5);
}

TEST(DirtbikeAltitudeGraph, AxesAtTheEdges) {
    // Times and altitudes outside the profile stay on the plot's and band's edges; equal times give
    // a plain green area.
    const QSizeF box(400, 200);
    const auto layout = DirtbikeAltitudeGraphPainter::layoutFor(box);
    struct Case {
        double positionMs;
        double altitudeFt;
        double x;
        double y;
    };
    // The profile spans 0 to 42 s and 4920 to 5240 ft, so the first two cases lie outside it on
    // both axes, in opposite directions. A missing position counts as the end of the profile and a
    // missing altitude as its top.
    const Case cases[] = {
        {-5000, 9000, layout.plot.left(), layout.band.top()},
        {99000, 0, layout.plot.right(), layout.band.bottom()},
        {kNaN, kNaN, layout.plot.right(), layout.band.top()},
    };
    for (const Case& c : cases) {
        Options options;
        options.snapshot.positionMs = c.positionMs;
        options.snapshot.altitudeFt = c.altitudeFt;
        const auto dots = ofKind(dirtbikeAltitudeGraphOpsOf(painterWith(options), box), QStringLiteral("ellipse"));
        ASSERT_EQ(dots.size(), 1u);
        EXPECT_NEAR(dots[0].deviceBounds.center().x(), c.x, 1e-9) << c.positionMs;
        EXPECT_NEAR(dots[0].deviceBounds.center().y(), c.y, 1e-9) << c.positionMs;
    }
    Options sameTime;
    sameTime.profile = makeSharedList(std::vector<TelemetryAltitudePoint>{{1000, 100}, {1000, 100}});
    // With no time span there is nothing to spread stops over, so the brush is one valid colour,
    // that of speed 0, instead of a gradient. The line starts at the left edge, and as both
    // altitudes are equal it lies on the band's bottom.
    const auto flat = ofKind(dirtbikeAltitudeGraphOpsOf(painterWith(sameTime), box), QStringLiteral("path"));
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0].brushColor, QColor::fromRgba(colorWithOpacity(speedColor(0), 0.42)));
    EXPECT_NEAR(flat[1].deviceBounds.left(), layout.plot.left(), 1e-9);
    EXPECT_NEAR(flat[1].deviceBounds.bottom(), layout.band.bottom(), 1e-9);
}

// A point without a time or an altitude is left out of the profile: the picture is the one
// drawn without it, with no spike to an edge of the band.
TEST(DirtbikeAltitudeGraph, PointsWithoutTimeOrAltitudeAreLeftOut) {
    const auto render = [](const TelemetryAltitudePoints& profile) {
        Options options;
        options.profile = profile;
        QImage image = makeCanvasImage(400, 200);
        QPainter qp(&image);
        Canvas canvas(qp);
        painterWith(options).paint(canvas, QSizeF(400, 200));
        // Painting has to end before the image is handed back, while the painter still refers to
        // it.
        qp.end();
        return image;
    };
    const QImage clean = render(swatchProfile());
    std::vector<TelemetryAltitudePoint> holes = *swatchProfile();
    // Inserted from the back to the front, so the earlier positions still mean the original
    // points. The altitudes 6000 and 4000 lie outside the profile's 4920 to 5240 ft: if either
    // counted towards the range, the whole line would be scaled differently, not just bent at one
    // place.
    holes.insert(holes.begin() + 4, {kNaN, 4000});
    holes.insert(holes.begin() + 2, {15000, kNaN});
    holes.insert(holes.begin(), {kNaN, 6000});
    const QImage holed = render(makeSharedList(holes));
    EXPECT_EQ(testing::compareImages(holed, clean, 0).differingPixels, 0);
}

TEST(DirtbikeAltitudeGraph, TextsSpeedFractionsAndColours) {
    struct TextCase {
        double feet;
        double mph;
        double kmh;
        DirtbikeAltitudeUnit altitudeUnit;
        SpeedometerUnit speedUnit;
        const char* altitude;
        const char* speed;
    };
    // Halves round away from zero, also below it: 12345.5 becomes 12346, 10.5 becomes 11 and −3.5
    // becomes −4. In metres 1609.6 ft is 490.6, shown as 491. A missing speed shows dashes but
    // keeps its unit.
    const TextCase texts[] = {
        {1609.6, 10.5, 17, DirtbikeAltitudeUnit::meters, SpeedometerUnit::kph, "491 m", "17 kph"},
        {12345.5, 10.5, 17, DirtbikeAltitudeUnit::feet, SpeedometerUnit::mph, "12346 ft", "11 mph"},
        {-3.5, kNaN, 0, DirtbikeAltitudeUnit::feet, SpeedometerUnit::mph, "-4 ft", "--- mph"},
    };
    for (const TextCase& c : texts) {
        Options options;
        options.snapshot.altitudeFt = c.feet;
        options.snapshot.speedMph = c.mph;
        options.snapshot.speedKmh = c.kmh;
        options.altitudeUnit = c.altitudeUnit;
        options.speedUnit = c.speedUnit;
        EXPECT_EQ(painterWith(options).altitudeText(), c.altitude);
        EXPECT_EQ(painterWith(options).speedText(), c.speed);
    }
    const auto painter = painterWith({});
    struct FractionCase {
        double t;
        double fraction;
    };
    // Between two track points the speed is interpolated by time: 5 s is halfway from 0.25 to
    // 0.45, giving 0.35, and 36 s halfway from 0.86 to 0.74, giving 0.80. Times before the first
    // point or after the last take that point's speed, and a missing time takes the first.
    for (const FractionCase& c : {FractionCase{-1, 0.25}, FractionCase{5000, 0.35}, FractionCase{36000, 0.80},
                                  FractionCase{50000, 0.74}, FractionCase{kNaN, 0.25}}) {
        EXPECT_NEAR(painter.speedFractionAt(c.t), c.fraction, 1e-12) << c.t;
    }
    EXPECT_EQ(painterWith({}, emptySharedList<TelemetryTrackPoint>()).speedFractionAt(100), 0.0);
    EXPECT_EQ(speedColor(0), (HslColor{1, 120, 0.92, 0.58}.toColor()));
    EXPECT_EQ(speedColor(1), (HslColor{1, 0, 0.92, 0.58}.toColor()));
    // A missing fraction gets the colour of full speed, not that of standing still.
    EXPECT_EQ(speedColor(kNaN), speedColor(1));
}

TEST(DirtbikeAltitudeGraph, RepaintTest) {
    // One track for the painters compared, so that a reported repaint comes from the field a case
    // changes and not from a new list.
    const auto track = swatchTrack();
    const auto base = painterWith({}, track);
    Options moved;
    moved.snapshot.positionMs = 41000;
    Options otherSpeedOnly;
    otherSpeedOnly.snapshot.headingDeg = 90;  // not read
    Options nan;
    nan.snapshot.altitudeFt = kNaN;
    EXPECT_FALSE(painterWith(otherSpeedOnly, track).needsRepaint(base));
    EXPECT_TRUE(painterWith(moved, track).needsRepaint(base));
    EXPECT_TRUE(painterWith({}, swatchTrack()).needsRepaint(base));  // an equal track, another object
    // Both painters get the same options, yet a repaint is due: NaN is unequal to itself, so a
    // snapshot with a missing altitude never counts as unchanged.
    EXPECT_TRUE(painterWith(nan, track).needsRepaint(painterWith(nan, track)));
}

TEST(DirtbikeAltitudeGraph, Golden) {
    // Nearly the same proportions as the 654.5 × 360 box, at about a third of its size.
    QImage image = makeCanvasImage(220, 121);
    {
        QPainter qp(&image);
        Canvas canvas(qp);
        painterWith({}).paint(canvas, QSizeF(220, 121));
    }
    EXPECT_TRUE(testing::matchesGolden(image, QStringLiteral("dirtbike_altitude_graph")));
}

}  // namespace
}  // namespace orvelle
