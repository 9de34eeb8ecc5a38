/*
 * Checks the speedometer painter's three styles by recording what it paints and counting
 * operations by pen colour, brush colour and pen width. A speed and a settings object go through
 * paintOps, which returns the operations in paint order, and the small filters below narrow them
 * to ticks, texts or bar segments. Colours and line widths serve as the identity of the parts, so
 * a restyled painter needs new constants here. The last test compares painters directly to pin
 * down when a repaint is due.
 */
#include "painters/paint/dirtbike_speedometer_painter.h"

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painter_ops.h"
#include "support/paint_op_log.h"

namespace orvelle {
namespace {

using Op = testing::PaintOpLog::Op;
using testing::ofKind;
using testing::Route;

const QColor kRed = QColor::fromRgba(0xFFFB7185u);
const QColor kMuted = QColor::fromRgba(0xFF94A3B8u);

// Each call returns a new settings object, which the repaint test uses to tell identity from equal
// values.
DirtbikeSpeedometerSettings::Ptr settingsWith(DirtbikeSpeedStyle style, double maxSpeed, bool readout = true,
                                              double opacity = 1.0) {
    return DirtbikeSpeedometerSettings().copyWith(
        {.style = style, .maxSpeed = maxSpeed, .showClassicDigitalReadout = readout, .gaugeOpacity = opacity});
}

// Just the speed is set; the snapshot's other fields keep their defaults.
std::vector<Op> paintOps(double speedMph, const DirtbikeSpeedometerSettings::Ptr& settings,
                         const QSizeF& size = QSizeF(280, 280), Route route = Route::direct) {
    TelemetrySnapshot snapshot;
    snapshot.speedMph = speedMph;
    const DirtbikeSpeedometerPainter painter(snapshot, settings);
    return testing::opsOf([&](Canvas& canvas) { painter.paint(canvas, size); }, size, route);
}

// Widths come out of a scale calculation, so they are compared with a small tolerance and not for
// exact equality.
std::vector<Op> withPenWidth(const std::vector<Op>& ops, double width) {
    std::vector<Op> kept;
    for (const Op& op : ops) {
        if (std::abs(op.penWidth - width) < 1e-9) {
            kept.push_back(op);
        }
    }
    return kept;
}

// QColor equality includes alpha, so the same hue at another opacity is not counted. The opacity
// test depends on that when it looks for a stroke at its full-opacity colour.
int countPen(const std::vector<Op>& ops, const QColor& color) {
    return int(std::count_if(ops.begin(), ops.end(), [&](const Op& op) { return op.penColor == color; }));
}

int countBrush(const std::vector<Op>& ops, const QColor& color) {
    return int(std::count_if(ops.begin(), ops.end(), [&](const Op& op) { return op.brushColor == color; }));
}

}  // namespace

TEST(DirtbikeSpeedometer, DialScaleFollowsTheMaximum) {
    // At 280 × 280 the scale factor is 1: major ticks 2.4 wide, minor 1.2, the needle 3.
    struct Case {
        double maxSpeed;
        int majors;
        int minors;
        int redTicks;
    };
    // The counts at 80 fit a major tick every 10 from 0 to 80 with a minor one between neighbours,
    // and at 120 a major every 20. At 95 the majors end at 90, and one more minor at 95 makes ten
    // of each.
    for (const Case& c : {Case{80, 9, 8, 3}, Case{120, 7, 6, 2}, Case{95, 10, 10, 3}}) {
        SCOPED_TRACE(c.maxSpeed);
        // A speed of 30 is below each maximum in the table. Above the maximum the needle turns
        // red, and as it is a line too it would add to the red tick count.
        const auto ops = paintOps(30, settingsWith(DirtbikeSpeedStyle::classicDial, c.maxSpeed));
        const auto lines = ofKind(ops, QStringLiteral("lines"));
        EXPECT_EQ(withPenWidth(lines, 2.4).size(), size_t(c.majors));
        EXPECT_EQ(withPenWidth(lines, 1.2).size(), size_t(c.minors));
        EXPECT_EQ(countPen(lines, kRed), c.redTicks);
        // One number per major tick, in the muted colour; no "OVR" under the maximum.
        EXPECT_EQ(countPen(ofKind(ops, QStringLiteral("text")), kMuted), c.majors);
        EXPECT_EQ(countPen(ofKind(ops, QStringLiteral("text")), kRed), 0);
    }
}

TEST(DirtbikeSpeedometer, OverspeedTurnsTheAccentRed) {
    struct Case {
        DirtbikeSpeedStyle style;
        double speed;
        bool readout;
        int redTexts;  // red unit label and the over-speed word; the digital speed itself
        int mutedTexts;
    };
    // 80.0005 still passes as the maximum and 80.002 is over it, so the tolerance lies between
    // 0.0005 and 0.002 mph. The nine muted texts on the dial are its numbers 0 to 80; with the
    // readout off, "SPEED" makes a tenth.
    const Case cases[] = {
        {DirtbikeSpeedStyle::classicDial, 80.0005, true, 0, 9},
        {DirtbikeSpeedStyle::classicDial, 80.002, true, 2, 9},    // unit and "OVR"
        {DirtbikeSpeedStyle::classicDial, 80.002, false, 2, 10},  // unit and "OVR"; "SPEED" muted
        {DirtbikeSpeedStyle::digitalHud, 80.0005, true, 0, 0},    //
        {DirtbikeSpeedStyle::digitalHud, 80.002, true, 2, 0},     // the speed and the unit
        {DirtbikeSpeedStyle::rallyMinimal, 80.0005, true, 0, 1},  // the unit is muted
        {DirtbikeSpeedStyle::rallyMinimal, 80.002, true, 1, 1},   // "OVERSPEED"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.style) << " " << c.speed << " " << c.readout);
        const auto ops = paintOps(c.speed, settingsWith(c.style, 80, c.readout));
        const auto texts = ofKind(ops, QStringLiteral("text"));
        EXPECT_EQ(countPen(texts, kRed), c.redTexts);
        EXPECT_EQ(countPen(texts, kMuted), c.mutedTexts);
    }
    // The needle turns red with the accent.
    const auto dial = ofKind(paintOps(80.002, settingsWith(DirtbikeSpeedStyle::classicDial, 80)), "lines");
    EXPECT_EQ(withPenWidth(dial, 3.0).front().penColor, kRed);
}

TEST(DirtbikeSpeedometer, DigitalBarLightsItsShareOfSegments) {
    // 0.95 × 255 is 242.25, which rounds to 242, or F2 in hex. An alpha that is off by one would
    // no longer match in countBrush.
    const QColor cyan = QColor::fromRgba(0xF222D3EEu);  // alpha round(0.95 × 255)
    const QColor red = QColor::fromRgba(0xF2FB7185u);
    const QColor unlit = QColor::fromRgba(0x1FFFFFFFu);
    struct Case {
        double speed;
        int cyan;
        int red;
        int unlit;
    };
    // The bar has 18 segments, of which the last two light up red. At 0.86 of the maximum, 0.86 ×
    // 18 = 15.48 lights 15 and leaves 3 unlit. A speed of 500 lights no more than 80 does, so the
    // share is capped at the full bar.
    for (const Case& c : {Case{0, 0, 0, 18}, Case{0.86 * 80, 15, 0, 3}, Case{80, 16, 2, 0}, Case{500, 16, 2, 0}}) {
        SCOPED_TRACE(c.speed);
        const auto ops = paintOps(c.speed, settingsWith(DirtbikeSpeedStyle::digitalHud, 80, true, 0.0));
        // The segments keep their alphas even with the gauge fully transparent.
        EXPECT_EQ(countBrush(ops, cyan), c.cyan);
        EXPECT_EQ(countBrush(ops, red), c.red);
        EXPECT_EQ(countBrush(ops, unlit), c.unlit);
    }
}

TEST(DirtbikeSpeedometer, ZeroOpacityRemovesOnlyTheSurfaces) {
    // The card and rim strokes and the arc track follow the opacity; marks and texts do not.
    struct Case {
        DirtbikeSpeedStyle style;
        QColor surfaceStroke;  // its colour at full opacity
        // The dial's 11 are its nine numbers, the speed readout and the unit. The count must be
        // the same at full and at zero opacity.
        int keptTexts;
    };
    const Case cases[] = {
        {DirtbikeSpeedStyle::classicDial, QColor::fromRgba(0x33FFFFFFu), 11},
        {DirtbikeSpeedStyle::digitalHud, QColor::fromRgba(0x26FFFFFFu), 2},
        {DirtbikeSpeedStyle::rallyMinimal, QColor::fromRgba(0x24FFFFFFu), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        const auto full = paintOps(40, settingsWith(c.style, 80, true, 1.0));
        const auto none = paintOps(40, settingsWith(c.style, 80, true, 0.0));
        // Shows that the stroke colour really occurs at full opacity; without this, a wrong colour
        // in the table would let the zero count below pass for nothing.
        EXPECT_GE(countPen(full, c.surfaceStroke), 1);
        EXPECT_EQ(countPen(none, c.surfaceStroke), 0);
        for (const Op& op : none) {
            // rgb() leaves the alpha out, so this finds white pens of any opacity. Lines are
            // exempt because the tick marks keep their colour when the surfaces fade.
            if (op.penColor.isValid() && op.penColor.rgb() == QColor(Qt::white).rgb() && op.kind != "lines") {
                EXPECT_EQ(op.penColor.alpha(), 0) << op.kind.toStdString();
            }
        }
        EXPECT_EQ(ofKind(none, QStringLiteral("text")).size(), size_t(c.keptTexts));
        EXPECT_EQ(ofKind(full, QStringLiteral("text")).size(), size_t(c.keptTexts));
    }
}

TEST(DirtbikeSpeedometer, TooSmallDrawsNothingAndRepaintsOnIdentity) {
    // The limit is 40 on each side and is itself accepted, as the 40 × 40 check below shows. A NaN
    // side counts as too small.
    for (const QSizeF& size : {QSizeF(39.9, 200), QSizeF(200, 39), QSizeF(0, 0), QSizeF(qQNaN(), 100)}) {
        EXPECT_TRUE(paintOps(30, settingsWith(DirtbikeSpeedStyle::classicDial, 80), size).empty());
    }
    EXPECT_FALSE(paintOps(30, settingsWith(DirtbikeSpeedStyle::classicDial, 80), QSizeF(40, 40)).empty());

    const auto settings = settingsWith(DirtbikeSpeedStyle::digitalHud, 80);
    TelemetrySnapshot values;
    values.speedMph = 12;
    // Held by a shared pointer so that two painters can be given the very same snapshot object.
    const auto snapshot = std::make_shared<const TelemetrySnapshot>(values);
    const DirtbikeSpeedometerPainter first(snapshot, settings);
    EXPECT_FALSE(DirtbikeSpeedometerPainter(snapshot, settings).needsRepaint(first));
    // The settings have the same values but come from a second call, so they are another object
    // and the gauge is drawn again.
    EXPECT_TRUE(
        DirtbikeSpeedometerPainter(snapshot, settingsWith(DirtbikeSpeedStyle::digitalHud, 80)).needsRepaint(first));
    // An equal snapshot built anew is another object: drawn again.
    EXPECT_TRUE(
        DirtbikeSpeedometerPainter(std::make_shared<const TelemetrySnapshot>(values), settings).needsRepaint(first));
}

}  // namespace orvelle
