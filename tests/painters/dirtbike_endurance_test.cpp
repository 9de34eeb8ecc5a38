/*
 * Checks seven-segment text drawing and the endurance gauge painter by looking at what they draw.
 * Most tests build a snapshot, settings and a track, paint through a Canvas into a list of
 * recorded operations, then filter that list by kind, colour or visibility and compare counts and
 * device bounds. Glyph shapes are checked on real pixels instead, and the themes against golden
 * images. The helpers share one track that is built once. Expected positions are worked out from
 * the glyph widths and panel fractions written in the tests, so a change of layout has to be
 * carried over here.
 */
#include "painters/paint/dirtbike_endurance_painter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painter_ops.h"
#include "painters/paint/seven_segment_text.h"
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
// The panel test multiplies its fractions by 730 and 259 written out as literals, so a change here
// must be made there too.
const QSizeF kDefaultSize(730, 259);

// Ten miles over 100 s, the speed peaking half way.
TelemetryTrackPoints rideTrack() {
    std::vector<TelemetryTrackPoint> points;
    // Eleven points, 0 to 10 inclusive, at 0 to 100000 ms. The repaint test names 11 as the full
    // length and 10 as one short, so it depends on this count.
    for (int i = 0; i <= 10; ++i) {
        TelemetryTrackPoint point;
        point.ctsMs = i * 10000.0;
        point.odometerMiles = i;
        // 20 m/s is about 44.7 mph, the speed snapshotAt reports, so the ride's usual pace and the
        // current speed agree while the peak at 50 s is twice that.
        point.speedMps = i == 5 ? 40.0 : 20.0;
        points.push_back(point);
    }
    return makeSharedList(points);
}

// The static is built on the first call and then handed out by reference, so painters that should
// see an unchanged track get the very same list. A test that needs other points copies them first.
const TelemetryTrackPoints& sharedTrack() {
    static const TelemetryTrackPoints track = rideTrack();
    return track;
}

// The odometer moves in step with rideTrack, one mile per 10 s: 30000 ms gives 3.0 miles. A NaN
// position spreads to the odometer and the time of day, which the bad input test uses.
TelemetrySnapshot snapshotAt(double positionMs) {
    TelemetrySnapshot snapshot;
    snapshot.positionMs = positionMs;
    snapshot.odometerMiles = positionMs / 10000.0;
    snapshot.speedMph = 44.7;
    // The ride starts at 10:15:30, which is 36930 s after midnight, so position 30000 ms falls at
    // 10:16:00.
    snapshot.timeOfDaySeconds = 10 * 3600 + 15 * 60 + 30 + positionMs / 1000.0;
    return snapshot;
}

// The defaults switch everything on at full opacity, so a test passes {} for the complete gauge or
// changes just the fields it is about.
struct Flags {
    bool shell = true;
    bool avg = true;
    bool max = true;
    bool rt = true;
    bool clock = true;
    double opacity = 1.0;
    DirtbikeEnduranceColorTheme theme = DirtbikeEnduranceColorTheme::classicLcd;
};

// Each call makes a new settings object. The repaint test relies on that, since settings with
// equal values in another object must cause a repaint. C++ requires the designators to keep the
// order in which the target struct declares its fields.
DirtbikeEnduranceSettings::Ptr enduranceSettingsWith(const Flags& flags) {
    return DirtbikeEnduranceSettings().copyWith({.showAvg = flags.avg,
                                                 .showMax = flags.max,
                                                 .showRt = flags.rt,
                                                 .showClock = flags.clock,
                                                 .showOuterShell = flags.shell,
                                                 .surfaceOpacity = flags.opacity,
                                                 .colorTheme = flags.theme});
}

// The size is used twice, for the painter's layout and for the surface that records it, so the two
// cannot drift apart.
std::vector<Op> paintOps(const TelemetrySnapshot& snapshot, const Flags& flags, const QSizeF& size = kDefaultSize) {
    const DirtbikeEndurancePainter painter(snapshot, enduranceSettingsWith(flags), sharedTrack());
    return testing::opsOf([&](Canvas& canvas) { painter.paint(canvas, size); }, size, Route::direct);
}

// Picks out segment text by its look: a filled path in the given colour with no pen, which leaves
// out stroked outlines. A whole string is one path, so a hit stands for a piece of text and not
// for a digit. Paint order is kept, and the ride time test indexes the result by it.
std::vector<Op> segmentPaths(const std::vector<Op>& ops, ArgbColor color) {
    std::vector<Op> found;
    for (const Op& op : ops) {
        if (op.kind == "path" && op.brushColor == QColor::fromRgba(color) && !op.penColor.isValid()) {
            found.push_back(op);
        }
    }
    return found;
}

// The 58 × 100 rectangle is the natural size of a digit, with a margin of 10 on the image's sides.
// Narrow characters such as the colon get the same rectangle, which puts their dots on its centre
// line at x = 39.
QImage glyphImage(QChar character) {
    QImage image = makeCanvasImage(80, 120);
    QPainter painter(&image);
    Canvas canvas(painter);
    drawSegmentGlyph(canvas, QRectF(10, 10, 58, 100), character, 0xFF000000u);
    return image;
}

}  // namespace

// At height 100 the widths read as percentages of the height. 'A' lights no segment, as the next
// test shows, yet still takes up 46.
TEST(SevenSegmentText, WidthsFollowTheGlyphHeight) {
    struct Case {
        QChar character;
        double width;
    };
    for (const Case& c :
         {Case{'0', 58}, Case{'9', 58}, Case{':', 24}, Case{'.', 18}, Case{'-', 38}, Case{' ', 22}, Case{'A', 46}}) {
        EXPECT_NEAR(segmentGlyphWidth(c.character, 100), c.width, 1e-9) << c.character.toLatin1();
    }
    // Four digits, the colon and the four gaps of 8 between five characters: 232 + 24 + 32 = 288.
    EXPECT_NEAR(segmentTextWidth(QStringLiteral("12:34"), 100), 4 * 58 + 24 + 4 * 8, 1e-9);
    EXPECT_EQ(segmentTextWidth(QString(), 100), 0.0);
    EXPECT_EQ(segmentTextWidth(QStringLiteral("1"), 0), 0.0);
    // The natural width at height 10 is 2 × 5.8 + 0.8 = 12.4. A narrower field caps it, here at 5,
    // a wider one leaves it alone, and a zero or NaN field gives exactly 0.
    EXPECT_NEAR(fittedSegmentWidth(QStringLiteral("88"), 10, 5), 5, 1e-9);
    EXPECT_NEAR(fittedSegmentWidth(QStringLiteral("88"), 10, 100), 12.4, 1e-9);
    EXPECT_EQ(fittedSegmentWidth(QStringLiteral("88"), 10, 0), 0.0);
    EXPECT_EQ(fittedSegmentWidth(QStringLiteral("88"), 10, kNaN), 0.0);
}

TEST(SevenSegmentText, EachCharacterLightsItsSegments) {
    // Probes at the middle of each bar of a 58 × 100 glyph at (10, 10); bar thickness 13.
    const double left = 10, top = 10, right = 68, bottom = 110, t = 13, middle = 60;
    const QPointF probes[7] = {
        {39, top + t / 2},          // a
        {right - t / 2, top + 25},  // b
        {right - t / 2, top + 75},  // c
        {39, bottom - t / 2},       // d
        {left + t / 2, top + 75},   // e
        {left + t / 2, top + 25},   // f
        {39, middle},               // g
    };
    struct Case {
        QChar character;
        // Names the bars that must be lit; a bar whose letter is missing must stay fully dark. An
        // empty string therefore checks that the character draws nothing at the seven probes.
        const char* lit;  // of "abcdefg"
    };
    const Case cases[] = {
        {'0', "abcdef"}, {'1', "bc"},     {'2', "abdeg"}, {'3', "abcdg"},   {'4', "bcfg"},
        {'5', "acdfg"},  {'6', "acdefg"}, {'7', "abc"},   {'8', "abcdefg"}, {'9', "abcdfg"},
        {'-', "g"},      {'A', ""},       {' ', ""},
    };
    for (const Case& c : cases) {
        const QImage image = glyphImage(c.character);
        for (int segment = 0; segment < 7; ++segment) {
            const bool lit = std::string(c.lit).find(char('a' + segment)) != std::string::npos;
            // toPoint rounds the half pixels, for example x = 61.5 to 62, which is still well
            // inside a bar 13 thick.
            const int alpha = image.pixelColor(probes[segment].toPoint()).alpha();
            EXPECT_EQ(alpha > 200, lit) << c.character.toLatin1() << " segment " << char('a' + segment);
            // The check above would accept a faint bar, say alpha 120, as unlit. This one demands
            // that an unlit probe is completely untouched.
            EXPECT_TRUE(lit || alpha == 0) << c.character.toLatin1() << " segment " << char('a' + segment);
        }
    }
    // The colon's two dots and the point's one; neither lights a bar.
    const QImage colon = glyphImage(':');
    // The dots lie 35 and 68 below the glyph's top edge at y = 10. The probe at y = 60 between
    // them is where the middle bar would be.
    EXPECT_GT(colon.pixelColor(39, 45).alpha(), 200);
    EXPECT_GT(colon.pixelColor(39, 78).alpha(), 200);
    EXPECT_EQ(colon.pixelColor(39, 60).alpha(), 0);
    const QImage point = glyphImage('.');
    EXPECT_GT(point.pixelColor(39, 98).alpha(), 200);
    EXPECT_EQ(point.pixelColor(39, 60).alpha(), 0);
}

TEST(SevenSegmentText, ShrinksAsAWholeAndStaysCentred) {
    // "8888" is 128 wide at height 50: in 100 it shrinks by 100/128, height too, around the middle.
    struct Case {
        OverlayTextAlign align;
        double width;
        double expectedLeft;
    };
    // 100/128 is 0.78125, so the shrunk text is 100 wide and 39.0625 high.
    const double k = 100.0 / 128.0;
    // In a field of 100 the shrunk text fills the width, so left and right alignment both start at
    // 10. With room to spare the text keeps its 128: right alignment starts at 310 − 128 = 182 and
    // centred text at 160 − 64 = 96.
    const Case cases[] = {
        {OverlayTextAlign::left, 100, 10},         {OverlayTextAlign::right, 100, 10},
        {OverlayTextAlign::left, 300, 10},         {OverlayTextAlign::right, 300, 310 - 128},
        {OverlayTextAlign::centre, 300, 160 - 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.align) << " " << c.width);
        const auto ops = testing::opsOf(
            [&](Canvas& canvas) {
                drawSegmentText(canvas, c.align, 0xFF000000u, QRectF(10, 20, c.width, 50), QStringLiteral("8888"));
            },
            QSizeF(400, 100), Route::direct);
        // The whole string arrives as one path. This has to stop the test, because the lines below
        // read ops[0].
        ASSERT_EQ(ops.size(), 1u);
        const double scale = c.width < 128 ? k : 1.0;
        EXPECT_NEAR(ops[0].deviceBounds.left(), c.expectedLeft, 1e-6);
        EXPECT_NEAR(ops[0].deviceBounds.width(), 128 * scale, 1e-6);
        EXPECT_NEAR(ops[0].deviceBounds.height(), 50 * scale, 1e-6);
        // The field runs from y = 20 to 70, so its middle is 45 whether the text is 50 high or
        // shrunk to about 39.
        EXPECT_NEAR(ops[0].deviceBounds.center().y(), 45, 1e-6);
    }
    for (const QRectF& rect : {QRectF(0, 0, 1, 50), QRectF(0, 0, 50, 1), QRectF(0, 0, kNaN, 50)}) {
        EXPECT_TRUE(
            testing::opsOf(
                [&](Canvas& canvas) { drawSegmentText(canvas, OverlayTextAlign::left, 0xFF000000u, rect, "8"); },
                QSizeF(100, 100), Route::direct)
                .empty());
    }
}

TEST(DirtbikeEndurance, SizeLimitsAndBadInput) {
    // The smallest accepted size is 120 × 44 with both limits included, so one unit less on either
    // side draws nothing. NaN and infinite sides are refused as well.
    for (const QSizeF& size :
         {QSizeF(119, 44), QSizeF(120, 43), QSizeF(kNaN, 100), QSizeF(400, std::numeric_limits<double>::infinity())}) {
        EXPECT_TRUE(paintOps(snapshotAt(30000), {}, size).empty());
    }
    EXPECT_FALSE(paintOps(snapshotAt(30000), {}, QSizeF(120, 44)).empty());
    {
        // A box far larger than the frame (a scale gone wrong in a project file) paints into the
        // frame without holding a picture of its own size.
        QImage image = makeCanvasImage(64, 64);
        QPainter painter(&image);
        Canvas canvas(painter);
        // Getting through the call is the check here. A picture of 100000 × 100000 at four bytes a
        // pixel would need 40 GB.
        DirtbikeEndurancePainter(snapshotAt(30000), enduranceSettingsWith({}), sharedTrack()).paint(canvas, QSizeF(1e5, 1e5));
    }
    // Telemetry gone wrong still draws a dash.
    TelemetrySnapshot broken = snapshotAt(kNaN);
    // snapshotAt takes its speed from a constant, so the NaN position does not reach it and it is
    // broken separately.
    broken.speedMph = std::numeric_limits<double>::infinity();
    broken.odometerMiles = kNaN;
    Flags flags;
    flags.opacity = kNaN;
    EXPECT_FALSE(paintOps(broken, flags).empty());
}

TEST(DirtbikeEndurance, ShellAndOpacityDecideTheSurfaces) {
    struct Case {
        bool shell;
        double opacity;
        bool clock;
        size_t shown;
        QRectF panel;  // fractions of the size
    };
    // Always there: the speed, DST1 and their labels; with all flags on also AVG, MAX, the clock with
    // its icon (circle, two hands), AM/PM and seconds, and RT with hours:minutes and seconds.
    const size_t always = 2 + 2;
    // AVG and MAX with a value and a label each, six for the clock and three for RT make 13. With
    // the four that are always there and the six surfaces, the first case expects 23 visible
    // operations.
    const size_t flagged = 2 * 2 + (3 + 3) + 3;
    const QRectF withShell(0.18, 0.3, 0.64, 0.42);
    const QRectF alone(0.04, 0.1, 0.92, 0.8);
    const Case cases[] = {
        {true, 1.0, true, always + flagged + 4 + 2, withShell},  // two shell outlines, two wings, panel, divider
        {false, 1.0, true, always + flagged + 2, alone},
        {true, 0.0, true, always + flagged, withShell},
        {false, 0.0, false, always, alone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shell << " " << c.opacity << " " << c.clock);
        Flags flags;
        flags.shell = c.shell;
        flags.opacity = c.opacity;
        // The clock column of the table stands for four flags at once, so a false there leaves
        // just the speed, DST1 and their labels.
        flags.avg = flags.max = flags.rt = flags.clock = c.clock;
        const auto ops = paintOps(snapshotAt(30000), flags);
        EXPECT_EQ(visibleOps(ops).size(), c.shown);
        // Counted over the full list and not the visible one: at opacity 0 the shell's polygons
        // are still issued, merely transparent, as the third case shows.
        EXPECT_EQ(ofKind(ops, QStringLiteral("polygon")).size(), c.shell ? 2u : 0u);
        // The panel is the one rounded outline with the border colour.
        const QColor border = QColor::fromRgba(colorWithOpacity(0xFF111827u, 0.48 * c.opacity));
        const auto panel = std::find_if(ops.begin(), ops.end(), [&](const Op& op) {
            return op.kind == "path" && op.penColor == border && op.penWidth > 2.5;
        });
        ASSERT_NE(panel, ops.end());
        // With the shell the panel starts at (131.4, 77.7) and is 467.2 × 108.78.
        const QRectF expected(c.panel.x() * 730, c.panel.y() * 259, c.panel.width() * 730, c.panel.height() * 259);
        EXPECT_TRUE(testing::nearPoint(panel->deviceBounds.topLeft(), expected.topLeft()));
        EXPECT_TRUE(testing::nearPoint(panel->deviceBounds.bottomRight(), expected.bottomRight()));
        // Digits keep their full colour whatever the opacity.
        EXPECT_EQ(segmentPaths(ops, 0xFF2E3136u).size(), c.clock ? 4u + 1u : 1u);
    }
}

TEST(DirtbikeEndurance, LongRideTimeSplitsIntoHoursMinutesAndSeconds) {
    // 123:45:06 and 01:02:03 without the clock: the primary digits are the speed, hours:minutes
    // and seconds. Both seconds sit in the same place against the panel's edge; "123:45" is too
    // wide for its field, so it shrinks as a whole around the same middle and ends where "01:02"
    // ends. At 800 × 259 without the shell "01:02" just fits and "123:45" does not.
    Flags flags;
    flags.clock = false;
    flags.shell = false;
    const auto primary = [&](double positionMs) {
        TelemetrySnapshot snapshot = snapshotAt(positionMs);
        const auto paths = segmentPaths(paintOps(snapshot, flags, QSizeF(800, 259)), 0xFF2E3136u);
        // ASSERT cannot be used in a lambda that returns a value, so this only reports. The
        // ASSERTs after the two calls stop the test before anything is indexed.
        EXPECT_EQ(paths.size(), 3u);
        return paths;
    };
    // 123:45:06 is 445506 s and 01:02:03 is 3723 s, both far past the end of the 100 s track.
    const auto longRide = primary(((123 * 60 + 45) * 60 + 6) * 1000.0);
    const auto shortRide = primary(((1 * 60 + 2) * 60 + 3) * 1000.0);
    ASSERT_EQ(longRide.size(), 3u);
    ASSERT_EQ(shortRide.size(), 3u);
    const QRectF longHm = longRide[1].deviceBounds;
    const QRectF shortHm = shortRide[1].deviceBounds;
    EXPECT_NEAR(longRide[2].deviceBounds.left(), shortRide[2].deviceBounds.left(), 1e-6);
    EXPECT_NEAR(longRide[2].deviceBounds.top(), shortRide[2].deviceBounds.top(), 1e-6);
    // The bounds can be compared although the last digits differ: 5 lights bar c and 2 lights bar
    // b, and both bars lie on the glyph's right side.
    EXPECT_NEAR(longHm.right(), shortHm.right(), 1e-6);
    EXPECT_NEAR(longHm.center().y(), shortHm.center().y(), 1e-6);
    // At an equal height "123:45" would need 354 per 100 of height against 288 for "01:02", so the
    // field's width limits it and its height has to give way.
    EXPECT_LT(longHm.height(), shortHm.height());
    EXPECT_LT(longHm.left(), shortHm.left());
    // The seconds are half the height of the large digits and below their top.
    EXPECT_NEAR(shortRide[2].deviceBounds.height(), shortHm.height() / 2, 1e-6);
    EXPECT_GT(shortRide[2].deviceBounds.top(), shortHm.top());
}

// needsRepaint looks at the settings object, the snapshot, and the track's length and last point.
// An edit in the middle of a track passes unnoticed, so new track data must show up in one of
// those.
TEST(DirtbikeEndurance, RepaintsOnIdentityLengthAndLastPoint) {
    const auto settings = enduranceSettingsWith({});
    const TelemetrySnapshot snapshot = snapshotAt(5000);
    // The default count of 11 keeps the track's full length, so those cases differ in the last
    // point alone; the "shorter" case passes 10.
    const auto trackWith = [](const std::function<void(TelemetryTrackPoint&)>& change, size_t count = 11) {
        return testing::trackWithLastPointChanged(sharedTrack(), change, count);
    };
    const DirtbikeEndurancePainter base(snapshot, settings, sharedTrack());
    struct Case {
        const char* what;
        DirtbikeEndurancePainter painter;
        bool repaints;
    };
    const Case cases[] = {
        {"same objects", DirtbikeEndurancePainter(snapshot, settings, sharedTrack()), false},
        {"earlier point only",
         DirtbikeEndurancePainter(snapshot, settings,
                                  [] {
                                      auto points = *sharedTrack();
                                      points[3].speedMps = 99;
                                      return makeSharedList(points);
                                  }()),
         false},
        {"last speed", DirtbikeEndurancePainter(snapshot, settings, trackWith([](auto& p) { p.speedMps = 1; })), true},
        {"last odometer",
         DirtbikeEndurancePainter(snapshot, settings, trackWith([](auto& p) { p.odometerMiles += 1; })), true},
        {"last time", DirtbikeEndurancePainter(snapshot, settings, trackWith([](auto& p) { p.ctsMs += 1; })), true},
        {"shorter", DirtbikeEndurancePainter(snapshot, settings, trackWith([](auto&) {}, 10)), true},
        {"equal settings, new object", DirtbikeEndurancePainter(snapshot, enduranceSettingsWith({}), sharedTrack()), true},
        {"moved", DirtbikeEndurancePainter(snapshotAt(5001), settings, sharedTrack()), true},
    };
    for (const Case& c : cases) {
        // The painter that is asked is the new one and base stands for the one already on screen.
        EXPECT_EQ(c.painter.needsRepaint(base), c.repaints) << c.what;
    }
}

TEST(DirtbikeEndurance, Goldens) {
    struct Case {
        DirtbikeEnduranceColorTheme theme;
        bool shell;
        const char* name;
    };
    const Case cases[] = {
        {DirtbikeEnduranceColorTheme::classicLcd, true, "dirtbike_endurance_classic_lcd"},
        {DirtbikeEnduranceColorTheme::nightRed, true, "dirtbike_endurance_night_red"},
        {DirtbikeEnduranceColorTheme::amberGlow, true, "dirtbike_endurance_amber_glow"},
        {DirtbikeEnduranceColorTheme::iceBlue, true, "dirtbike_endurance_ice_blue"},
        {DirtbikeEnduranceColorTheme::classicLcd, false, "dirtbike_endurance_no_shell"},
    };
    // About half the default size in each direction, so the goldens also cover the layout scaled
    // down.
    const QSizeF size(365, 130);
    for (const Case& c : cases) {
        Flags flags;
        flags.theme = c.theme;
        flags.shell = c.shell;
        QImage image = makeCanvasImage(365, 130);
        {
            // The inner block ends the painter before the image is compared.
            QPainter painter(&image);
            Canvas canvas(painter);
            // 63400 ms gives a ride time of 1:03, 6.34 miles and a clock at 10:16:33.
            DirtbikeEndurancePainter(snapshotAt(63400), enduranceSettingsWith(flags), sharedTrack()).paint(canvas, size);
        }
        EXPECT_TRUE(testing::matchesGolden(image, QString::fromLatin1(c.name)));
    }
}

}  // namespace orvelle
