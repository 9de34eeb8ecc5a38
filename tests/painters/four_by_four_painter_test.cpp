#include <cmath>
#include <limits>
#include <memory>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/four_by_four_pitch_roll_painter.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"

namespace orvelle {
namespace {

TelemetrySnapshot::Ptr tilt(double pitch, double roll) {
    TelemetrySnapshot value;
    value.fourByFourPitchDeg = pitch;
    value.fourByFourRollDeg = roll;
    return std::make_shared<const TelemetrySnapshot>(value);
}

std::vector<testing::PaintOpLog::Op> fourByFourOpsOf(const CanvasPainter& painter, const QSizeF& size, const QString& kind) {
    testing::PaintOpLog log(QSize(1000, 1000));
    {
        QPainter qp(&log);
        Canvas canvas(qp);
        painter.paint(canvas, size);
    }
    return kind.isEmpty() ? log.ops() : log.opsOfKind(kind);
}

TEST(FourByFourPitchRoll, SizesTicksLabelsAndReadout) {
    const auto settings = std::make_shared<const FourByFourTiltSettings>();
    for (const QSizeF size : {QSizeF(40, 100), QSizeF(100, 24), QSizeF(std::nan(""), 100)}) {
        EXPECT_TRUE(
            fourByFourOpsOf(FourByFourPitchRollPainter(tilt(0, 0), settings, FourByFourGaugeMode::pitch), size, {}).empty());
    }
    EXPECT_FALSE(fourByFourOpsOf(FourByFourPitchRollPainter(tilt(0, 0), settings, FourByFourGaugeMode::pitch), QSizeF(41, 25), {})
                     .empty());

    // Range 45: labels 40 … 0 … 40 (nine) and the readout; range 32: no label, only the readout.
    const auto pitchOnly = [&](double range, bool readout) {
        const auto custom = settings->copyWith({.pitchDialRangeDeg = range, .showNumericReadout = readout});
        return fourByFourOpsOf(FourByFourPitchRollPainter(tilt(60, 0), custom, FourByFourGaugeMode::pitch), QSizeF(300, 300),
                     QStringLiteral("text"))
            .size();
    };
    EXPECT_EQ(pitchOnly(45, true), 10u);
    EXPECT_EQ(pitchOnly(32, true), 1u);
    EXPECT_EQ(pitchOnly(32, false), 0u);

    EXPECT_EQ(fourByFourReadoutText(12.5), "+12.5\u00B0");
    EXPECT_EQ(fourByFourReadoutText(-3.0), "-3.0\u00B0");
    EXPECT_EQ(fourByFourReadoutText(0.0), "+0.0\u00B0");
    EXPECT_EQ(fourByFourStyleValues(FourByFourGaugeStyle::neon).strokeWeight, 0.9);
    EXPECT_TRUE(fourByFourStyleValues(FourByFourGaugeStyle::neon).glowEnabled);
    EXPECT_EQ(fourByFourStyleValues(FourByFourGaugeStyle::retro).bezel, 0xFF1C1916u);
}

TEST(FourByFourPitchRoll, TiltGlowFromFortyPercentAndNothingForAnUnknownTilt) {
    const auto settings = std::make_shared<const FourByFourTiltSettings>();
    // The arc's glow is one blurred layer, composited as an image.
    auto images = [&](double pitch) {
        return fourByFourOpsOf(FourByFourPitchRollPainter(tilt(pitch, 0), settings, FourByFourGaugeMode::pitch), QSizeF(300, 300),
                     QStringLiteral("image"))
            .size();
    };
    EXPECT_EQ(images(0.4 * 45), 0u);
    EXPECT_EQ(images(0.41 * 45), 1u);
    EXPECT_EQ(images(60), 1u);
    const auto known =
        fourByFourOpsOf(FourByFourPitchRollPainter(tilt(10, 0), settings, FourByFourGaugeMode::pitch), QSizeF(300, 300), {});
    for (const double hostile : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const auto unknown = fourByFourOpsOf(FourByFourPitchRollPainter(tilt(hostile, 0), settings, FourByFourGaugeMode::pitch),
                                   QSizeF(300, 300), {});
        EXPECT_LT(unknown.size(), known.size());
        for (const auto& op : unknown) {
            EXPECT_TRUE(std::isfinite(op.deviceBounds.x()) && std::isfinite(op.deviceBounds.width()));
        }
    }
}

TEST(FourByFourPitchRoll, RepaintTest) {
    const auto settings = std::make_shared<const FourByFourTiltSettings>();
    const auto a = tilt(1, 2);
    EXPECT_FALSE(FourByFourPitchRollPainter(tilt(1, 2), settings, FourByFourGaugeMode::dual)
                     .needsRepaint(FourByFourPitchRollPainter(a, settings, FourByFourGaugeMode::dual)));
    EXPECT_TRUE(FourByFourPitchRollPainter(tilt(1, 3), settings, FourByFourGaugeMode::dual)
                    .needsRepaint(FourByFourPitchRollPainter(a, settings, FourByFourGaugeMode::dual)));
    EXPECT_TRUE(
        FourByFourPitchRollPainter(a, std::make_shared<const FourByFourTiltSettings>(), FourByFourGaugeMode::dual)
            .needsRepaint(FourByFourPitchRollPainter(a, settings, FourByFourGaugeMode::dual)));
    EXPECT_TRUE(FourByFourPitchRollPainter(a, settings, FourByFourGaugeMode::roll)
                    .needsRepaint(FourByFourPitchRollPainter(a, settings, FourByFourGaugeMode::dual)));
    EXPECT_TRUE(
        FourByFourPitchRollPainter(tilt(std::nan(""), 2), settings, FourByFourGaugeMode::dual)
            .needsRepaint(FourByFourPitchRollPainter(tilt(std::nan(""), 2), settings, FourByFourGaugeMode::dual)));
}

TEST(FourByFourPitchRoll, Goldens) {
    for (const auto style : {FourByFourGaugeStyle::classic, FourByFourGaugeStyle::retro, FourByFourGaugeStyle::neon}) {
        const auto settings = std::make_shared<const FourByFourTiltSettings>()->copyWith({.style = style});
        QImage image = makeCanvasImage(461, 259);
        {
            QPainter qp(&image);
            qp.fillRect(image.rect(), QColor(60, 90, 70));
            Canvas canvas(qp);
            FourByFourPitchRollPainter(tilt(24.0, -12.5), settings, FourByFourGaugeMode::dual)
                .paint(canvas, QSizeF(461, 259));
        }
        EXPECT_TRUE(testing::matchesGolden(
            image,
            QStringLiteral("four_by_four_%1")
                .arg(QString::fromLatin1(kFourByFourGaugeStyleNames[static_cast<int>(style)].data())),
            2, 0.004));
    }
}

}  // namespace
}  // namespace orvelle

namespace orvelle {
namespace {

// The dials drawn on a frame, with or without a clip of the whole frame around them: under a
// clip the sky, the ground and the horizon line are filled under the disc's clip path; without
// one, as the halves of the disc and the line's band through our own coverage fill.
QImage dialsOnFrame(const TelemetrySnapshot::Ptr& snapshot, const FourByFourTiltSettings::Ptr& settings,
                    FourByFourGaugeMode mode, const QSizeF& size, const QPointF& at, bool clipped) {
    QImage image = makeCanvasImage(static_cast<int>(size.width()) + 40, static_cast<int>(size.height()) + 30);
    QPainter qp(&image);
    qp.fillRect(image.rect(), QColor(60, 90, 70));
    if (clipped) {
        qp.setClipRect(image.rect());
    }
    qp.translate(at);
    Canvas canvas(qp);
    FourByFourPitchRollPainter(snapshot, settings, mode).paint(canvas, size);
    qp.end();
    return image;
}

// Over a ride's tilts (level, leaning both ways, past the range), in every look, at the card's
// size and at twice it, at whole and fractional places: the horizon's halves of the disc differ
// from the rectangles under the disc's clip by no more than 8 of 255 on any channel and by more
// than 3 on fewer than one pixel in two thousand (the disc's edge where the chord meets it: Qt's
// clip coverage times the fill's against one coverage of the half disc), and by less than a
// fiftieth of a level on average. A half left out, turned the wrong way or laid twice is tens of
// levels.
TEST(FourByFourPitchRoll, HorizonHalvesMatchTheClippedRectangles) {
    struct Case {
        FourByFourGaugeStyle style;
        FourByFourGaugeMode mode;
        QSizeF size;
        QPointF at;
    };
    const Case cases[] = {
        {FourByFourGaugeStyle::neon, FourByFourGaugeMode::dual, QSizeF(461, 259), QPointF(0, 0)},
        {FourByFourGaugeStyle::classic, FourByFourGaugeMode::dual, QSizeF(461, 259), QPointF(12.5, 7.25)},
        {FourByFourGaugeStyle::retro, FourByFourGaugeMode::pitch, QSizeF(300, 300), QPointF(3, 4)},
        {FourByFourGaugeStyle::neon, FourByFourGaugeMode::roll, QSizeF(922, 518), QPointF(0.5, 0)},
    };
    const double tilts[][2] = {{0.0, 0.0}, {12.0, -21.0}, {-7.3, 14.9}, {33.6, -2.2}, {60.0, 80.0}};
    for (const Case& c : cases) {
        const auto settings = std::make_shared<const FourByFourTiltSettings>()->copyWith({.style = c.style});
        for (const auto& t : tilts) {
            const auto snapshot = tilt(t[0], t[1]);
            const QImage fast = dialsOnFrame(snapshot, settings, c.mode, c.size, c.at, false);
            const QImage clipped = dialsOnFrame(snapshot, settings, c.mode, c.size, c.at, true);
            const QString name = QStringLiteral("four_by_four_horizon_%1_%2_%3")
                                     .arg(static_cast<int>(c.style))
                                     .arg(static_cast<int>(c.mode))
                                     .arg(t[0]);
            EXPECT_TRUE(testing::imagesMatch(fast, clipped, 8, 0.0, name)) << name.toStdString();
            EXPECT_TRUE(testing::imagesMatch(fast, clipped, 3, 0.0005, name)) << name.toStdString();
            EXPECT_LE(testing::compareImages(fast, clipped, 3).meanChannelDelta, 0.02) << name.toStdString();
        }
    }
}

}  // namespace
}  // namespace orvelle
