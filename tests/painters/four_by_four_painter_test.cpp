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
