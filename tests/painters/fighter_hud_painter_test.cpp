#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/fighter_hud_painter.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"

namespace orvelle {
namespace {

TelemetrySnapshot::Ptr flight(double knots, double headingDeg = 0.0) {
    TelemetrySnapshot value;
    value.speedMph = knots / 0.868976;
    value.speedKmh = value.speedMph * 1.609344;
    value.altitudeFt = 5240.0;
    value.headingDeg = headingDeg;
    value.verticalSpeedFpm = 420.0;
    value.turnRateDegPerSec = 3.0;
    return std::make_shared<const TelemetrySnapshot>(value);
}

AviationOverlaySettings::Ptr noGlow() {
    return std::make_shared<const AviationOverlaySettings>()->copyWith({.hudGlowEnabled = false});
}

// The HUD drawn at `at` on an image of `imageSize` and `format`, over a dark ground or none, through
// its kept parts or drawn whole (the reference the kept parts must match).
QImage renderedHud(const FighterHudPainter& painter, const QSizeF& size, const QSize& imageSize, const QPointF& at,
                   bool overGround, bool whole, QImage::Format format = QImage::Format_RGBA8888_Premultiplied) {
    QImage image = makeCanvasImage(imageSize.width(), imageSize.height()).convertToFormat(format);
    QPainter qp(&image);
    if (overGround) {
        qp.fillRect(image.rect(), QColor(30, 40, 55));
    }
    qp.translate(at);
    Canvas canvas(qp);
    if (whole) {
        painter.paintWhole(canvas, size);
    } else {
        painter.paint(canvas, size);
    }
    qp.end();
    return image;
}

std::vector<testing::PaintOpLog::Op> fighterHudOpsOf(const CanvasPainter& painter, const QSizeF& size, const QString& kind = {}) {
    testing::PaintOpLog log(QSize(1200, 1200));
    {
        QPainter qp(&log);
        Canvas canvas(qp);
        painter.paint(canvas, size);
    }
    return kind.isEmpty() ? log.ops() : log.opsOfKind(kind);
}

TEST(FighterHud, SizeLimitsAndAirspeedTicksAtZero) {
    for (const QSizeF size : {QSizeF(23, 400), QSizeF(400, 23), QSizeF(std::nan(""), 400)}) {
        EXPECT_TRUE(fighterHudOpsOf(FighterHudPainter(flight(0), noGlow()), size).empty());
    }
    EXPECT_FALSE(fighterHudOpsOf(FighterHudPainter(flight(0), noGlow()), QSizeF(24, 24)).empty());

    // At 0 kt only 10, 20 and 30 are labelled (0 hides behind the readout, nothing is negative);
    // at 100 kt 70, 80, 90, 110, 120 and 130.
    const QSizeF size(640, 480);
    const auto atRest = fighterHudOpsOf(FighterHudPainter(flight(0), noGlow()), size, QStringLiteral("text")).size();
    const auto cruising = fighterHudOpsOf(FighterHudPainter(flight(100), noGlow()), size, QStringLiteral("text")).size();
    EXPECT_EQ(cruising, atRest + 3);
}

TEST(FighterHud, EverythingStaysInTheBoxWithTheHeadingReadoutInside) {
    const QSizeF size(640, 480);
    const auto texts = fighterHudOpsOf(FighterHudPainter(flight(120, 359.6), noGlow()), size, QStringLiteral("text"));
    const auto hiddenSettings = noGlow()->copyWith({.hudShowDigitalHeading = false});
    const auto hidden = fighterHudOpsOf(FighterHudPainter(flight(120, 359.6), hiddenSettings), size, QStringLiteral("text"));
    EXPECT_EQ(hidden.size() + 1, texts.size());
    // The readout's place inside the rose lies below the box; it shows whole, its line standing on
    // the bottom edge: what it inks lies in the last 0.04 h, down to the last 0.02 h.
    auto render = [&](const AviationOverlaySettings::Ptr& settings, int height) {
        QImage image = makeCanvasImage(640, height);
        QPainter qp(&image);
        Canvas canvas(qp);
        FighterHudPainter(flight(120, 359.6), settings).paint(canvas, size);
        return image;
    };
    const QImage shown = render(noGlow(), 480);
    const QImage without = render(hiddenSettings, 480);
    int inkTop = 480;
    int inkBottom = -1;
    for (int y = 0; y < 480; ++y) {
        for (int x = 320 - 60; x < 320 + 60; ++x) {
            if (shown.pixel(x, y) != without.pixel(x, y)) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
    }
    EXPECT_GE(inkTop, 480 - 0.04 * 480);
    EXPECT_GE(inkBottom, 480 - 0.02 * 480);
    EXPECT_LT(inkBottom, 480);
    // Nothing is drawn below the box, though the rose's circle reaches past it.
    EXPECT_EQ(render(noGlow(), 700).copy(QRect(0, 480, 640, 220)), makeCanvasImage(640, 220));
}

// At its default size (1382 x 605, much wider than tall) the roll scale, its fixed index and the
// roll pointer stay inside the box, and the heading index keeps its tip.
TEST(FighterHud, RollScaleAndHeadingIndexWholeOnAWideBox) {
    TelemetrySnapshot level = *flight(120);
    level.pitchDeg = 0.0;
    level.rollDeg = 0.0;
    const auto snapshot = std::make_shared<const TelemetrySnapshot>(level);
    const QSizeF size(1382, 605);
    for (const auto& op : fighterHudOpsOf(FighterHudPainter(snapshot, noGlow()), size)) {
        EXPECT_GE(op.deviceBounds.top(), 0.0) << op.kind.toStdString() << " reaches above the box";
    }
    QImage image = makeCanvasImage(1382, 605);
    {
        QPainter qp(&image);
        Canvas canvas(qp);
        FighterHudPainter(snapshot, noGlow()).paint(canvas, size);
    }
    // The heading index's apex lies 0.012 h above the rose (0.808 h); its tip down to the rose's
    // top shows in the centre column.
    int tip = 0;
    for (int y = int(0.805 * 605); y < int(0.82 * 605) - 2; ++y) {
        tip += image.pixelColor(691, y).alpha() > 0 ? 1 : 0;
    }
    EXPECT_GE(tip, 3);
}

TEST(FighterHud, GlowFromJustAboveTheThreshold) {
    const auto images = [&](double strength) {
        const auto settings = std::make_shared<const AviationOverlaySettings>()->copyWith(
            {.hudGlowEnabled = true, .hudGlowStrength = strength});
        return fighterHudOpsOf(FighterHudPainter(flight(80), settings), QSizeF(400, 300), QStringLiteral("image")).size();
    };
    EXPECT_EQ(images(0.001), 0u);
    EXPECT_GT(images(0.0011), 0u);
}

TEST(FighterHud, RepaintAndHostileValues) {
    const auto snapshot = flight(80);
    const auto settings = noGlow();
    EXPECT_FALSE(FighterHudPainter(snapshot, settings).needsRepaint(FighterHudPainter(snapshot, settings)));
    EXPECT_TRUE(FighterHudPainter(flight(80), settings).needsRepaint(FighterHudPainter(snapshot, settings)));
    EXPECT_TRUE(FighterHudPainter(snapshot, noGlow()).needsRepaint(FighterHudPainter(snapshot, settings)));

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (const double value : {nan, inf, -inf, 1e300, -1e300}) {
        TelemetrySnapshot hostile;
        hostile.pitchDeg = hostile.rollDeg = hostile.headingDeg = hostile.turnRateDegPerSec = hostile.speedMph =
            hostile.speedKmh = hostile.altitudeFt = hostile.verticalSpeedFpm = value;
        for (const auto& s : {noGlow(), std::make_shared<const AviationOverlaySettings>()}) {
            const FighterHudPainter painter(std::make_shared<const TelemetrySnapshot>(hostile), s);
            for (const QSizeF size : {QSizeF(0, 0), QSizeF(23, 400), QSizeF(24, 24), QSizeF(4000, 60)}) {
                for (const auto& op : fighterHudOpsOf(painter, size)) {
                    EXPECT_TRUE(std::isfinite(op.deviceBounds.x()) && std::isfinite(op.deviceBounds.y()) &&
                                std::isfinite(op.deviceBounds.width()) && std::isfinite(op.deviceBounds.height()))
                        << op.kind.toStdString();
                }
            }
        }
    }
}

TEST(FighterHud, Goldens) {
    TelemetrySnapshot value = *flight(142, 48.0);
    value.pitchDeg = 6.0;
    value.rollDeg = -14.0;
    const auto snapshot = std::make_shared<const TelemetrySnapshot>(value);
    for (const bool glow : {false, true}) {
        const auto settings = std::make_shared<const AviationOverlaySettings>()->copyWith({.hudGlowEnabled = glow});
        QImage image = makeCanvasImage(480, 300);
        {
            QPainter qp(&image);
            qp.fillRect(image.rect(), QColor(30, 40, 55));
            Canvas canvas(qp);
            FighterHudPainter(snapshot, settings).paint(canvas, QSizeF(480, 300));
        }
        EXPECT_TRUE(testing::matchesGolden(
            image, glow ? QStringLiteral("fighter_hud_glow") : QStringLiteral("fighter_hud"), 2, 0.004));
    }
}

// The still elements come from a kept raster; the picture is the whole HUD drawn in order, frame
// after frame, whatever the size, the look, the place on the frame or the values, and a raster
// kept for one size or look is never laid under another. The wide glows of the still and the moving
// elements are then blurred apart, at reduced sizes on grids of their own, and the moving strokes
// are filled through their outlines by our coverage fill (within 3 levels of Qt's own stroke): no
// channel differs by more than 5 of 255.
TEST(FighterHud, KeptStillPartsMatchTheWholeDrawing) {
    const auto glow = std::make_shared<const AviationOverlaySettings>();
    const auto metres = glow->copyWith({.hudColor = 0xFFFFB020u, .hudAltitudeUnit = HudAltitudeUnit::meters});
    const auto faint = glow->copyWith({.hudGlowStrength = 0.9});
    struct Case {
        QSizeF size;
        QPointF at;
        AviationOverlaySettings::Ptr settings;
    };
    const Case cases[] = {
        {QSizeF(1382, 605), QPointF(0, 0), glow},   {QSizeF(1382, 605), QPointF(0, 0), metres},
        {QSizeF(1382, 605), QPointF(0, 0), faint},  {QSizeF(1382, 605), QPointF(0, 0), noGlow()},
        {QSizeF(480, 300), QPointF(0, 0), glow},    {QSizeF(640, 480), QPointF(37.5, 12.25), glow},
        {QSizeF(700, 480), QPointF(37.5, 12.25), glow},
    };
    for (const Case& c : cases) {
        for (int frame = 0; frame < 4; ++frame) {
            TelemetrySnapshot value = *flight(120 + 9 * frame, 20.0 + 37.0 * frame);
            value.pitchDeg = -8.0 + 5.0 * frame;
            value.rollDeg = 11.0 * frame - 15.0;
            value.altitudeFt = 5240.0 + 130.0 * frame;
            value.verticalSpeedFpm = 900.0 - 600.0 * frame;
            const FighterHudPainter painter(std::make_shared<const TelemetrySnapshot>(value), c.settings);
            const QSize imageSize(static_cast<int>(c.size.width()) + 80, static_cast<int>(c.size.height()) + 40);
            const auto render = [&](bool whole) { return renderedHud(painter, c.size, imageSize, c.at, true, whole); };
            const QString name = QStringLiteral("fighter_hud_kept_%1x%2_%3")
                                     .arg(c.size.width())
                                     .arg(c.size.height())
                                     .arg(frame);
            EXPECT_TRUE(testing::imagesMatch(render(false), render(true), 5, 0.0, name)) << name.toStdString();
        }
    }
}

// The moving elements' glows (the ladder's rungs, the rose's ring) come from images kept per size
// and look and laid where each element is, upright at the nearest pixel or turned with the roll
// and the heading, and the tapes' ticks' glows from their row and column profiles; the whole HUD
// drawn in order blurs them in place. Over the frames of a ride, level and banked, on a clear layer
// (as an export draws, on the canvas's format and on the export's, where the kept images are made
// in the export's format) and over a picture,
// no channel is off by more than 8 of 255 (the still raster's own split from the moving elements
// reaches 8 on these frames) and the mean channel by no more than a quarter of a level. A glow
// left out or laid twice is tens of levels.
TEST(FighterHud, MovingGlowsFromKeptImagesMatchTheGlowsBlurredInPlace) {
    const auto glow = std::make_shared<const AviationOverlaySettings>();
    const auto metres = glow->copyWith({.hudColor = 0xFFFFB020u, .hudAltitudeUnit = HudAltitudeUnit::meters});
    const auto strong = glow->copyWith({.hudGlowStrength = 0.9});
    constexpr QImage::Format rgba = QImage::Format_RGBA8888_Premultiplied;
    constexpr QImage::Format argb = QImage::Format_ARGB32_Premultiplied;
    struct Case {
        QSizeF size;
        AviationOverlaySettings::Ptr settings;
        bool clear;
        QImage::Format format = rgba;
    };
    const Case cases[] = {
        {QSizeF(1382, 605), glow, true},         {QSizeF(1382, 605), glow, false},
        {QSizeF(1382, 605), metres, true},       {QSizeF(1382, 605), strong, false},
        {QSizeF(640, 480), glow, true},          {QSizeF(2764, 1210), glow, true},
        {QSizeF(1382, 605), glow, true, argb},   {QSizeF(1382, 605), metres, true, argb},
        {QSizeF(1382, 605), noGlow(), true, argb},
    };
    struct Frame {
        double pitch;
        double roll;
        double heading;
        double knots;
        double altitude;
    };
    // Level frames lay the rungs upright; banked ones turn them. The values step by fractions of a
    // tick so that the tapes land between pixels.
    const Frame frames[] = {
        {0.0, 0.0, 12.0, 142.0, 5240.0},    {2.37, 0.0, 12.4, 142.6, 5243.3},  {-6.1, 14.5, 95.2, 98.2, 612.7},
        {11.8, -37.0, 271.9, 305.5, -40.2}, {0.4, 0.0, 359.6, 0.0, 12005.9},
    };
    for (const Case& c : cases) {
        for (std::size_t f = 0; f < std::size(frames); ++f) {
            TelemetrySnapshot value = *flight(frames[f].knots, frames[f].heading);
            value.pitchDeg = frames[f].pitch;
            value.rollDeg = frames[f].roll;
            value.altitudeFt = frames[f].altitude;
            const FighterHudPainter painter(std::make_shared<const TelemetrySnapshot>(value), c.settings);
            const auto render = [&](bool whole) {
                return renderedHud(painter, c.size, c.size.toSize(), QPointF(), !c.clear, whole, c.format);
            };
            const QString name = QStringLiteral("fighter_hud_moving_%1x%2_%3%4_%5")
                                     .arg(c.size.width())
                                     .arg(c.size.height())
                                     .arg(c.clear ? QStringLiteral("clear") : QStringLiteral("over"))
                                     .arg(c.format == argb ? QStringLiteral("_argb") : QString())
                                     .arg(f);
            const QImage kept = render(false);
            const QImage inPlace = render(true);
            EXPECT_TRUE(testing::imagesMatch(kept, inPlace, 8, 0.0, name)) << name.toStdString();
            EXPECT_LE(testing::compareImages(kept, inPlace, 8).meanChannelDelta, 0.25) << name.toStdString();
        }
    }
}

}  // namespace
}  // namespace orvelle
