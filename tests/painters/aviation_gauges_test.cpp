#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/airspeed_gauge_painter.h"
#include "painters/paint/altimeter_gauge_painter.h"
#include "painters/paint/attitude_gauge_painter.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/paint/heading_gauge_painter.h"
#include "painters/paint/turn_coordinator_gauge_painter.h"
#include "painters/paint/vertical_speed_gauge_painter.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"
#include "painter_ops.h"
#include "support/not_a_number.h"

namespace orvelle {
namespace {

using Op = testing::PaintOpLog::Op;

using orvelle::testing::kNaN;
const GaugeGeometry kGeometry = *gaugeGeometryFor(QSizeF(480, 480));
const double R = kGeometry.faceRadius;

enum class Layer { staticLayer, dynamicLayer };

using testing::ofKind;
using testing::Route;
using testing::textsOf;

// The primitives one layer draws in the design space (recorded: texts as glyph outlines).
template <typename Painter>
std::vector<Op> aviationGaugesOpsOf(const Painter& gauge, Layer layer, Route route = Route::recorded) {
    return testing::opsOf(
        [&](Canvas& canvas) {
            if constexpr (requires { gauge.paintStaticLayer(canvas, kGeometry); }) {
                if (layer == Layer::staticLayer) {
                    gauge.paintStaticLayer(canvas, kGeometry);
                }
            }
            if (layer == Layer::dynamicLayer) {
                gauge.paintDynamicLayer(canvas, kGeometry);
            }
        },
        QSizeF(480, 480), route);
}

QPointF at(double angleDeg, double distance) {
    return kGeometry.pointAt(angleDeg, distance);
}

// The needle's centre line (the n-th drawn line of the layer), from -tail/2 to 0.85 length.
QRectF needleLine(double angleDeg, double length, double tail) {
    return QRectF(at(angleDeg, -tail / 2.0), at(angleDeg, 0.85 * length)).normalized();
}

::testing::AssertionResult near(const QRectF& actual, const QRectF& expected, double tolerance = 0.01) {
    if (std::fabs(actual.left() - expected.left()) <= tolerance &&
        std::fabs(actual.right() - expected.right()) <= tolerance &&
        std::fabs(actual.top() - expected.top()) <= tolerance &&
        std::fabs(actual.bottom() - expected.bottom()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.left() << ", " << actual.top() << ", " << actual.right()
                                         << ", " << actual.bottom() << ") != (" << expected.left() << ", "
                                         << expected.top() << ", " << expected.right() << ", " << expected.bottom()
                                         << ")";
}

// Text is drawn as glyph runs, which carry no characters to a paint device: a label is told by
// where it sits, in drawing order.
::testing::AssertionResult centredAt(const Op& op, const QPointF& point, double tolerance = 0.03) {
    const QPointF centre = op.deviceBounds.center();
    if (std::fabs(centre.x() - point.x()) <= tolerance * R && std::fabs(centre.y() - point.y()) <= tolerance * R) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "text centred at (" << centre.x() << ", " << centre.y() << "), expected ("
                                         << point.x() << ", " << point.y() << ")";
}

std::vector<double> numbers(int from, int to, int step) {
    std::vector<double> values;
    for (int value = from; value <= to; value += step) {
        values.push_back(value);
    }
    return values;
}

// Texts centred at these points, in this order.
::testing::AssertionResult textsAt(const std::vector<Op>& texts, const std::vector<QPointF>& points) {
    if (texts.size() != points.size()) {
        return ::testing::AssertionFailure() << texts.size() << " texts, expected " << points.size();
    }
    for (size_t i = 0; i < points.size(); ++i) {
        if (auto result = centredAt(texts[i], points[i]); !result) {
            return result << " (text " << i << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

AviationOverlaySettings::Ptr settingsWith(const AviationOverlaySettings::Changes& changes) {
    return AviationOverlaySettings().copyWith(changes);
}

TEST(AirspeedGauge, ScaleMarksAndNumeralsPerUnit) {
    struct Case {
        AviationAirspeedUnit unit;
        bool compact;
        size_t marks;
        std::vector<double> numerals;  // in the display unit
    };
    const Case cases[] = {
        {AviationAirspeedUnit::knots, false, 33, numbers(40, 200, 20)},
        {AviationAirspeedUnit::mph, false, 37, numbers(60, 220, 20)},
        {AviationAirspeedUnit::kph, false, 30, numbers(80, 360, 40)},
        {AviationAirspeedUnit::knots, true, 33, numbers(40, 200, 40)},
    };
    for (const Case& c : cases) {
        const AirspeedGaugePainter gauge(100, settingsWith({.airspeedUnit = c.unit}), c.compact);
        const auto ops = aviationGaugesOpsOf(gauge, Layer::staticLayer);
        // A numeral sits at the angle of its speed in knots (80 kph is 43.2 knots), then the titles.
        const double factor = airspeedUnitScale(c.unit).factorFromKnots;
        std::vector<QPointF> expected;
        for (const double u : c.numerals) {
            expected.push_back(at((u / factor - 40.0) / 160.0 * 300.0 - 150.0, 0.60 * R));
        }
        if (!c.compact) {
            expected.push_back(kGeometry.centre + QPointF(0, 0.18 * R));
            expected.push_back(kGeometry.centre + QPointF(0, 0.32 * R));
        }
        EXPECT_TRUE(textsAt(textsOf(ops), expected)) << static_cast<int>(c.unit) << c.compact;
        // Every mark plus the red line.
        EXPECT_EQ(ofKind(aviationGaugesOpsOf(gauge, Layer::staticLayer, Route::direct), QStringLiteral("lines")).size(), c.marks + 1)
            << static_cast<int>(c.unit);
        EXPECT_EQ(textsOf(ops)[0].brushColor, QColor::fromRgba(kGaugeMarkingColor));
    }
    EXPECT_EQ(airspeedUnitScale(AviationAirspeedUnit::knots).label, "KNOTS");
    EXPECT_EQ(airspeedUnitScale(AviationAirspeedUnit::mph).label, "MPH");
    EXPECT_EQ(airspeedUnitScale(AviationAirspeedUnit::kph).label, "KPH");
}

TEST(AirspeedGauge, NeedleAndReadout) {
    struct Case {
        double knots;
        AviationAirspeedUnit unit;
        bool compact;
        bool readoutSetting;
        double needleDeg;
        const char* readout;  // none: no readout
    };
    const Case cases[] = {
        {120, AviationAirspeedUnit::knots, false, true, 0.0, "120"},
        {72, AviationAirspeedUnit::knots, false, true, -90.0, "72"},
        {250, AviationAirspeedUnit::knots, false, true, 150.0, "250"},
        {30, AviationAirspeedUnit::knots, false, true, -150.0, "30"},
        {100, AviationAirspeedUnit::kph, false, true, -37.5, "185"},
        {kNaN, AviationAirspeedUnit::knots, false, true, -150.0, "---"},
        {120, AviationAirspeedUnit::knots, true, true, 0.0, nullptr},
        {120, AviationAirspeedUnit::knots, false, false, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        const AirspeedGaugePainter gauge(
            c.knots, settingsWith({.airspeedUnit = c.unit, .showAirspeedDigitalReadout = c.readoutSetting}), c.compact);
        const auto ops = aviationGaugesOpsOf(gauge, Layer::dynamicLayer);
        const auto lines = ofKind(aviationGaugesOpsOf(gauge, Layer::dynamicLayer, Route::direct), QStringLiteral("lines"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(near(lines[0].deviceBounds, needleLine(c.needleDeg, 0.7 * R, 0.15 * R))) << c.knots;
        const auto texts = textsOf(ops);
        if (c.readout == nullptr) {
            EXPECT_TRUE(texts.empty()) << c.knots;
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(gauge.readoutText(), c.readout);
            EXPECT_EQ(texts[0].brushColor, QColor::fromRgba(kGaugeReadoutColor));
            EXPECT_TRUE(centredAt(texts[0], kGeometry.centre + QPointF(0, -0.25 * R + 1)));
        }
    }
}

TEST(AirspeedGauge, BandsInTheDisplayUnitPassTheKnotLimits) {
    const auto settings = settingsWith(
        {.airspeedBands = AirspeedBands().copyWith({.max = 500.0}), .airspeedUnit = AviationAirspeedUnit::kph});
    const AirspeedBands inUnit = airspeedBandsInUnit(*settings);
    EXPECT_DOUBLE_EQ(inUnit.max(), 926.0);
    EXPECT_DOUBLE_EQ(inUnit.min(), 40.0 * 1.852);
    EXPECT_DOUBLE_EQ(inUnit.redStart(), 185.0 * 1.852);
    const auto mph = airspeedBandsInUnit(*settingsWith({.airspeedUnit = AviationAirspeedUnit::mph}));
    EXPECT_DOUBLE_EQ(mph.greenEnd(), 145.0 * 1.150779448);
}

TEST(AttitudeGauge, HorizonLadderAndBankScaleFollowPitchAndRoll) {
    struct Case {
        double pitch;
        double roll;
        double horizonY;  // the horizon line's y in the unrotated frame
    };
    const Case cases[] = {{0, 0, 240}, {10, 0, 240 + 0.15 * R}, {kNaN, kNaN, 240}, {-20, 0, 240 - 0.3 * R}};
    for (const Case& c : cases) {
        const auto lines = ofKind(aviationGaugesOpsOf(AttitudeGaugePainter(c.pitch, c.roll, 1.0), Layer::dynamicLayer, Route::direct),
                                  QStringLiteral("lines"));
        // Horizon, six rungs, eleven bank marks, two wings, two wing tips.
        ASSERT_EQ(lines.size(), 22u);
        EXPECT_TRUE(near(lines[0].deviceBounds, QRectF(QPointF(240 - R, c.horizonY), QPointF(240 + R, c.horizonY))))
            << c.pitch;
    }
    // Pitch 10: the 10-degree rung above the horizon passes through the centre.
    const auto pitched =
        ofKind(aviationGaugesOpsOf(AttitudeGaugePainter(10, 0, 1.0), Layer::dynamicLayer, Route::direct), QStringLiteral("lines"));
    EXPECT_TRUE(near(pitched[4].deviceBounds, QRectF(QPointF(240 - 0.3 * R, 240), QPointF(240 + 0.3 * R, 240))));

    // Roll 30: the bank mark of -30 comes to rest under the fixed index at 12 o'clock.
    const auto rolled =
        ofKind(aviationGaugesOpsOf(AttitudeGaugePainter(0, 30, 1.0), Layer::dynamicLayer, Route::direct), QStringLiteral("lines"));
    const QRectF minus30 = rolled[7 + 2].deviceBounds;
    EXPECT_TRUE(near(minus30, QRectF(at(-90, 0.77 * R), at(-90, 0.85 * R)).normalized(), 0.001));
    const QRectF horizon = rolled[0].deviceBounds;
    EXPECT_TRUE(near(horizon, QRectF(at(30, -R), at(30, R)).normalized()));
}

// Whatever the pitch and roll, the rim of the dial shows sky or ground, never the bare face.
TEST(AttitudeGauge, SkyAndGroundCoverTheWholeDial) {
    const std::pair<double, double> attitudes[] = {{60, 50}, {-60, -50}, {85, 0}, {-89, 170}, {20, 30}};
    for (const auto& [pitch, roll] : attitudes) {
        QImage image = makeCanvasImage(480, 480);
        {
            QPainter painter(&image);
            Canvas canvas(painter);
            AttitudeGaugePainter(pitch, roll, 1.0).paint(canvas, QSizeF(480, 480));
        }
        int bare = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 480; ++x) {
                const double distance = std::hypot(x + 0.5 - 240, y + 0.5 - 240);
                if (distance < 0.92 * R || distance > 0.98 * R) {
                    continue;  // the ring between the bank index and the rim
                }
                const QColor c = image.pixelColor(x, y);
                bare += std::max({c.red(), c.green(), c.blue()}) < 60 ? 1 : 0;
            }
        }
        EXPECT_EQ(bare, 0) << "pitch " << pitch << ", roll " << roll;
    }
}

TEST(AltimeterGauge, NeedlesAndReadout) {
    struct Case {
        double feet;
        double thousandsDeg;
        double hundredsDeg;
        const char* readout;
    };
    const Case cases[] = {
        {0, -90, -90, "0"},    {12500, 0, 90, "12500"}, {5240, 188.64 - 90, 86.4 - 90, "5240"},
        {-300, -90, -90, "0"}, {kNaN, -90, -90, "---"},
    };
    for (const Case& c : cases) {
        const AltimeterGaugePainter gauge(c.feet, 1.0);
        const auto ops = aviationGaugesOpsOf(gauge, Layer::dynamicLayer);
        const auto lines = ofKind(aviationGaugesOpsOf(gauge, Layer::dynamicLayer, Route::direct), QStringLiteral("lines"));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(near(lines[0].deviceBounds, needleLine(c.thousandsDeg, 0.45 * R, 0.1 * R))) << c.feet;
        EXPECT_TRUE(near(lines[1].deviceBounds, needleLine(c.hundredsDeg, 0.7 * R, 0.12 * R))) << c.feet;
        EXPECT_EQ(gauge.readoutText(), c.readout);
        EXPECT_TRUE(textsAt(textsOf(ops), {kGeometry.centre + QPointF(0, -0.35 * R + 1)}));
    }
    const auto dial = aviationGaugesOpsOf(AltimeterGaugePainter(0, 1.0), Layer::staticLayer);
    std::vector<QPointF> expected;
    for (int digit = 0; digit < 10; ++digit) {
        expected.push_back(at(digit * 36.0 - 90.0, 0.72 * R));
    }
    expected.push_back(kGeometry.centre + QPointF(0, 0.22 * R));
    expected.push_back(kGeometry.centre + QPointF(0, 0.35 * R));
    EXPECT_TRUE(textsAt(textsOf(dial), expected));
    EXPECT_EQ(
        ofKind(aviationGaugesOpsOf(AltimeterGaugePainter(0, 1.0), Layer::staticLayer, Route::direct), QStringLiteral("lines")).size(),
        50u);
}

TEST(TurnCoordinatorGauge, SymbolBankAndBall) {
    struct Case {
        double rate;
        double lateralG;
        double bankDeg;
        double ballOffset;  // in R
    };
    const Case cases[] = {
        {0, 0, 0, 0},          {3, 0.25, 30, 0.1}, {4.5, 1, 30, 0.175},
        {-3, -1, -30, -0.175}, {kNaN, kNaN, 0, 0}, {1, 0.4375, 10, 0.175},
    };
    const QPointF pivot = kGeometry.centre + QPointF(0, -0.15 * R);
    for (const Case& c : cases) {
        const auto ops =
            aviationGaugesOpsOf(TurnCoordinatorGaugePainter(c.rate, c.lateralG, 1.0), Layer::dynamicLayer, Route::direct);
        const auto paths = ofKind(ops, QStringLiteral("path"));
        ASSERT_EQ(paths.size(), 1u);
        // The right wing tip is the symbol's rightmost point, the left wing tip its leftmost.
        const double radians = c.bankDeg * std::numbers::pi / 180.0;
        const QPointF right = pivot + QPointF(0.45 * R * std::cos(radians), 0.45 * R * std::sin(radians));
        const QPointF left = pivot - QPointF(0.45 * R * std::cos(radians), 0.45 * R * std::sin(radians));
        EXPECT_NEAR(paths[0].deviceBounds.right(), right.x(), 0.01) << c.rate;
        EXPECT_NEAR(paths[0].deviceBounds.left(), left.x(), 0.01) << c.rate;
        if (c.bankDeg >= 30) {  // banked this far, the right wing tip is also the lowest point
            EXPECT_NEAR(paths[0].deviceBounds.bottom(), right.y(), 0.01) << c.rate;
        }
        const auto balls = ofKind(ops, QStringLiteral("ellipse"));
        ASSERT_EQ(balls.size(), 1u);
        EXPECT_NEAR(balls[0].deviceBounds.center().x(), 240 + c.ballOffset * R, 1e-9) << c.lateralG;
        EXPECT_NEAR(balls[0].deviceBounds.center().y(), 240 + 0.45 * R, 1e-9);
    }
    const auto dial = aviationGaugesOpsOf(TurnCoordinatorGaugePainter(0, 0, 1.0), Layer::staticLayer);
    // "L", "R", "TURN COORDINATOR", "2 MIN", "NO PITCH".
    const QPointF c = kGeometry.centre;
    const auto texts = textsOf(dial);
    EXPECT_TRUE(textsAt(texts, {at(-31, 0.775 * R), at(-149, 0.775 * R), c + QPointF(0, 0.7 * R),
                                c + QPointF(0, 0.82 * R), c + QPointF(0, -0.6 * R)}));
    // No mark (3 wide, from 0.7R to 0.85R at -45, -90 and -135 degrees) runs through a label.
    for (const auto& text : texts) {
        const QRectF box = text.deviceBounds.adjusted(-1.5, -1.5, 1.5, 1.5);
        for (const double angle : {-45.0, -90.0, -135.0}) {
            for (int step = 0; step <= 30; ++step) {
                const QPointF point = at(angle, (0.7 + 0.005 * step) * R);
                EXPECT_FALSE(box.contains(point)) << "mark at " << angle << " crosses the label at (" << box.center().x()
                                                  << ", " << box.center().y() << ")";
            }
        }
    }
}

TEST(HeadingGauge, ReadoutTexts) {
    struct Case {
        double heading;
        const char* text;
    };
    const Case cases[] = {{0, "000°"},   {7, "007°"},    {138.4, "138°"}, {359.6, "000°"}, {-10, "350°"},
                          {725, "005°"}, {-0.4, "000°"}, {1e300, "000°"}, {kNaN, "---°"}};
    for (const Case& c : cases) {
        EXPECT_EQ(headingReadoutText(c.heading), QString::fromUtf8(c.text)) << c.heading;
    }
}

TEST(HeadingGauge, CardTurnsAgainstTheHeadingWithUprightLabels) {
    // Labels are drawn for k = 0, 30 … 330: N, 3, 6, E, 12, 15, S, 21, 24, W, 30, 33; then the readout.
    struct Case {
        double heading;
        int upTop;   // the label under the lubber mark
        int atNine;  // the label at 9 o'clock
    };
    const Case cases[] = {{0, 0, 9}, {90, 3, 0}, {kNaN, 0, 9}, {-270, 3, 0}, {30, 1, 10}};
    for (const Case& c : cases) {
        const auto texts = textsOf(aviationGaugesOpsOf(HeadingGaugePainter(c.heading, 1.0), Layer::dynamicLayer));
        ASSERT_EQ(texts.size(), 14u);  // twelve labels, the lubber mark, the readout
        EXPECT_TRUE(centredAt(texts[static_cast<size_t>(c.upTop)], at(-90, 0.70 * R))) << c.heading;
        EXPECT_TRUE(centredAt(texts[static_cast<size_t>(c.atNine)], at(180, 0.70 * R))) << c.heading;
        EXPECT_TRUE(centredAt(texts[13], kGeometry.centre + QPointF(0, 0.44 * R + 1), 0.05)) << c.heading;
        // Upright on screen: two-digit labels stay wider than tall at every heading.
        EXPECT_GT(texts[11].deviceBounds.width(), texts[11].deviceBounds.height()) << c.heading;
    }
    const auto texts = textsOf(aviationGaugesOpsOf(HeadingGaugePainter(0, 1.0), Layer::dynamicLayer));
    EXPECT_EQ(texts[0].brushColor, QColor::fromRgba(kGaugeIndexColor));
    EXPECT_EQ(texts[3].brushColor, QColor::fromRgba(kGaugeMarkingColor));
    EXPECT_EQ(texts[13].brushColor, QColor::fromRgba(kGaugeReadoutColor));
    // Letters at 1.2 times the numerals' size.
    EXPECT_NEAR(texts[3].deviceBounds.height() / texts[1].deviceBounds.height(), 1.2, 0.05);
    EXPECT_EQ(
        ofKind(aviationGaugesOpsOf(HeadingGaugePainter(0, 1.0), Layer::dynamicLayer, Route::direct), QStringLiteral("lines")).size(),
        72u + 3u);
}

TEST(VerticalSpeedGauge, NeedleAndSignedReadout) {
    struct Case {
        double fpm;
        double needleDeg;
        const char* readout;
        ArgbColor color;
    };
    const ArgbColor green = kGaugeReadoutColor;
    const ArgbColor red = 0xFFFF6B6Bu;
    const Case cases[] = {
        {0, 0, "0", green},           {420, -31.5, "+420", green},
        {422, -31.65, "+420", green}, {423, -31.725, "+425", green},
        {-1000, 75, "-1000", red},    {2600, -150, "+2000", green},
        {-2, 0.15, "0", green},       {-2.5, 0.1875, "-5", red},
        {kNaN, 0, "---", green},
    };
    for (const Case& c : cases) {
        const VerticalSpeedGaugePainter gauge(c.fpm, 1.0, false);
        const auto ops = aviationGaugesOpsOf(gauge, Layer::dynamicLayer);
        const auto lines = ofKind(aviationGaugesOpsOf(gauge, Layer::dynamicLayer, Route::direct), QStringLiteral("lines"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(near(lines[0].deviceBounds, needleLine(c.needleDeg, 0.7 * R, 0.15 * R))) << c.fpm;
        const auto texts = textsOf(ops);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(verticalSpeedReadoutText(c.fpm), c.readout) << c.fpm;
        EXPECT_EQ(texts[0].brushColor, QColor::fromRgba(c.color)) << c.fpm;
        EXPECT_TRUE(centredAt(texts[0], kGeometry.centre + QPointF(0, -0.45 * R + 1)));
    }
    const auto compact = textsOf(aviationGaugesOpsOf(VerticalSpeedGaugePainter(0, 1.0, true), Layer::dynamicLayer));
    EXPECT_TRUE(textsAt(compact, {kGeometry.centre + QPointF(0, -0.38 * R + 1)}));
}

TEST(VerticalSpeedGauge, NumeralsAndTitlesWithAndWithoutCompact) {
    const QPointF c = kGeometry.centre;
    const auto numeral = [](double fpm, bool major) { return at(fpm / 2000.0 * -150.0, (major ? 0.70 : 0.76) * R); };
    // All nine numerals, "UP", "DN" and the two titles.
    const auto full = aviationGaugesOpsOf(VerticalSpeedGaugePainter(0, 1.0, false), Layer::staticLayer);
    EXPECT_TRUE(
        textsAt(textsOf(full), {numeral(0, true), numeral(500, false), numeral(1000, true), numeral(1500, false),
                                numeral(2000, true), numeral(-500, false), numeral(-1000, true), numeral(-1500, false),
                                numeral(-2000, true), c + QPointF(-0.4 * R, -0.25 * R), c + QPointF(-0.4 * R, 0.25 * R),
                                c + QPointF(0.15 * R, 0.15 * R), c + QPointF(0.15 * R, 0.28 * R)}));
    // Compact: 0, 10, 20, 10, 20 only, every mark still there.
    const auto compact = aviationGaugesOpsOf(VerticalSpeedGaugePainter(0, 1.0, true), Layer::staticLayer);
    EXPECT_TRUE(textsAt(textsOf(compact), {numeral(0, true), numeral(1000, true), numeral(2000, true),
                                           numeral(-1000, true), numeral(-2000, true)}));
    EXPECT_EQ(ofKind(aviationGaugesOpsOf(VerticalSpeedGaugePainter(0, 1.0, true), Layer::staticLayer, Route::direct),
                     QStringLiteral("lines"))
                  .size(),
              9u);
    EXPECT_LT(textsOf(compact)[0].deviceBounds.height(), textsOf(full)[0].deviceBounds.height());
}

TEST(AviationGauges, BadSizesDrawNothing) {
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    const std::vector<std::shared_ptr<CanvasPainter>> gauges = {
        std::make_shared<AirspeedGaugePainter>(120, settings, false),
        std::make_shared<AttitudeGaugePainter>(0, 0, 1),
        std::make_shared<AltimeterGaugePainter>(100, 1),
        std::make_shared<TurnCoordinatorGaugePainter>(0, 0, 1),
        std::make_shared<HeadingGaugePainter>(0, 1),
        std::make_shared<VerticalSpeedGaugePainter>(0, 1, false),
    };
    for (const auto& gauge : gauges) {
        for (const QSizeF size : {QSizeF(0, 100), QSizeF(100, -1), QSizeF(kNaN, 100),
                                  QSizeF(100, std::numeric_limits<double>::infinity())}) {
            testing::PaintOpLog log(QSize(200, 200));
            {
                QPainter painter(&log);
                Canvas canvas(painter);
                gauge->paint(canvas, size);
            }
            EXPECT_TRUE(log.ops().empty()) << typeid(*gauge).name() << " " << size.width();
        }
    }
}

TEST(AviationGauges, RepaintTests) {
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    const auto equalSettings = std::make_shared<const AviationOverlaySettings>();
    struct Case {
        std::shared_ptr<CanvasPainter> current;
        std::shared_ptr<CanvasPainter> previous;
        bool repaint;
    };
    const Case cases[] = {
        {std::make_shared<AirspeedGaugePainter>(100, settings, false),
         std::make_shared<AirspeedGaugePainter>(100, settings, false), false},
        {std::make_shared<AirspeedGaugePainter>(100, settings, false),
         std::make_shared<AirspeedGaugePainter>(100, equalSettings, false), true},
        {std::make_shared<AirspeedGaugePainter>(100, settings, true),
         std::make_shared<AirspeedGaugePainter>(100, settings, false), true},
        {std::make_shared<AirspeedGaugePainter>(kNaN, settings, false),
         std::make_shared<AirspeedGaugePainter>(kNaN, settings, false), true},
        {std::make_shared<AttitudeGaugePainter>(0.0, 5, 1), std::make_shared<AttitudeGaugePainter>(-0.0, 5, 1), false},
        {std::make_shared<AttitudeGaugePainter>(0, 5, 1), std::make_shared<AttitudeGaugePainter>(0, 5, 0.5), true},
        {std::make_shared<AltimeterGaugePainter>(10, 1), std::make_shared<AltimeterGaugePainter>(11, 1), true},
        {std::make_shared<TurnCoordinatorGaugePainter>(1, 0, 1), std::make_shared<TurnCoordinatorGaugePainter>(1, 0, 1),
         false},
        {std::make_shared<TurnCoordinatorGaugePainter>(1, kNaN, 1),
         std::make_shared<TurnCoordinatorGaugePainter>(1, kNaN, 1), true},
        {std::make_shared<HeadingGaugePainter>(kNaN, 1), std::make_shared<HeadingGaugePainter>(kNaN, 1), true},
        {std::make_shared<HeadingGaugePainter>(90, 1), std::make_shared<HeadingGaugePainter>(90, 1), false},
        {std::make_shared<VerticalSpeedGaugePainter>(0, 1, true),
         std::make_shared<VerticalSpeedGaugePainter>(0, 1, false), true},
        {std::make_shared<VerticalSpeedGaugePainter>(0, 1, true), std::make_shared<HeadingGaugePainter>(0, 1), true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].current->needsRepaint(*cases[i].previous), cases[i].repaint) << i;
    }
}

QImage paintedAt(const CanvasPainter& gauge, const QSize& size) {
    QImage image = makeCanvasImage(size.width(), size.height());
    QPainter painter(&image);
    Canvas canvas(painter);
    gauge.paint(canvas, QSizeF(size));
    return image;
}

// The gauge painted at its default size off the picture's corner, with a clip that holds the whole
// picture but is no rectangle when `throughThePainter`: then every fill goes through the painter's
// own (clipped) raster path, as before the dials drew their large fills themselves.
QImage paintedAt281(const CanvasPainter& gauge, bool throughThePainter) {
    QImage image = makeCanvasImage(320, 320);
    QPainter painter(&image);
    if (throughThePainter) {
        QPainterPath everywhere;
        everywhere.addEllipse(QPointF(160, 160), 400, 400);
        painter.setClipPath(everywhere);
    }
    painter.translate(17.3, 11.6);
    Canvas canvas(painter);
    gauge.paint(canvas, QSizeF(281, 281));
    return image;
}

TEST(AviationGauges, TurningDialsFilledByTheCanvasLookAsThroughThePainter) {
    // The attitude's sky and ground and the heading's card are filled by the canvas's own coverage
    // fill, without the bezel clip; the face is kept cut by that clip. Tolerance: a channel within 2
    // levels on all but 0.5 % of the pixels (the rims, where two rasterisers round one edge), and
    // never past a quarter of the range.
    const struct {
        const char* name;
        std::shared_ptr<CanvasPainter> gauge;
    } cases[] = {
        {"attitude level", std::make_shared<AttitudeGaugePainter>(0, 0, 1.0)},
        {"attitude pitched and rolled", std::make_shared<AttitudeGaugePainter>(8, 20, 1.0)},
        {"attitude past the ladder's reach", std::make_shared<AttitudeGaugePainter>(60, 50, 1.0)},
        {"attitude inverted", std::make_shared<AttitudeGaugePainter>(-89, 170, 0.6)},
        {"heading north", std::make_shared<HeadingGaugePainter>(0, 1.0)},
        {"heading turned", std::make_shared<HeadingGaugePainter>(137.5, 0.8)},
    };
    for (const auto& c : cases) {
        const QImage fast = paintedAt281(*c.gauge, false);
        const QImage slow = paintedAt281(*c.gauge, true);
        EXPECT_TRUE(testing::imagesMatch(fast, slow, 2, 0.005, QString::fromLatin1(c.name))) << c.name;
        EXPECT_LE(testing::compareImages(fast, slow, 2).largestChannelDelta, 64) << c.name;
    }
}

// The gauge's layers as they were always laid: the dynamic one inside the bezel clip.
template <typename Gauge>
QImage paintedUnderTheBezelClip(const Gauge& gauge, int side) {
    QImage image = makeCanvasImage(side + 40, side + 40);
    QPainter painter(&image);
    painter.translate(17.3, 11.6);
    Canvas canvas(painter);
    paintInDesignSpace(canvas, QSizeF(side, side), [&](Canvas& design, const QSizeF& designSize) {
        paintGaugeLayers(
            design, designSize, gauge.staticLayerKey(),
            [&](Canvas& recording, const GaugeGeometry& geometry) { gauge.paintStaticLayer(recording, geometry); },
            [&](Canvas& target, const GaugeGeometry& geometry) { gauge.paintDynamicLayer(target, geometry); },
            GaugeDynamicReach::pastFace);
    });
    return image;
}

QImage paintedOn(const CanvasPainter& gauge, int side);

TEST(AviationGauges, NeedleDialsDrawnWithoutTheBezelClipLookAsUnderIt) {
    // Their needles, hub and readout lie on the face, so dropping the clip cuts nothing, with the
    // longest readout too (nineteen digits).
    const struct {
        const char* name;
        std::function<QImage(int, bool)> painted;
    } cases[] = {
        {"altimeter at 5240 ft", [](int side, bool clipped) {
             const AltimeterGaugePainter gauge(5240, 1.0);
             return clipped ? paintedUnderTheBezelClip(gauge, side) : paintedOn(gauge, side);
         }},
        {"altimeter at 987654 ft, translucent", [](int side, bool clipped) {
             const AltimeterGaugePainter gauge(987654.3, 0.6);
             return clipped ? paintedUnderTheBezelClip(gauge, side) : paintedOn(gauge, side);
         }},
        {"altimeter with nineteen digits", [](int side, bool clipped) {
             const AltimeterGaugePainter gauge(9.2e18, 1.0);
             return clipped ? paintedUnderTheBezelClip(gauge, side) : paintedOn(gauge, side);
         }},
        {"altimeter unknown", [](int side, bool clipped) {
             const AltimeterGaugePainter gauge(kNaN, 1.0);
             return clipped ? paintedUnderTheBezelClip(gauge, side) : paintedOn(gauge, side);
         }},
        {"vertical speed climbing", [](int side, bool clipped) {
             const VerticalSpeedGaugePainter gauge(1450, 1.0, false);
             return clipped ? paintedUnderTheBezelClip(gauge, side) : paintedOn(gauge, side);
         }},
        {"vertical speed past the scale, compact", [](int side, bool clipped) {
             const VerticalSpeedGaugePainter gauge(-5000, 0.8, true);
             return clipped ? paintedUnderTheBezelClip(gauge, side) : paintedOn(gauge, side);
         }},
    };
    // Up to the default size every pixel is the same. At 1080 px the readout's digits are past Qt's
    // glyph cache, and without a clip they are filled by the canvas's own coverage fill: their edges
    // within 2 levels on all but 0.5 % of the pixels, and never past a quarter of the range.
    const struct {
        int side;
        int tolerance;
        double share;
        int largest;
    } sizes[] = {{120, 0, 0.0, 0}, {281, 0, 0.0, 0}, {1080, 2, 0.005, 64}};
    for (const auto& size : sizes) {
        for (const auto& c : cases) {
            const QString name = QStringLiteral("%1 at %2 px").arg(QString::fromLatin1(c.name)).arg(size.side);
            const QImage fast = c.painted(size.side, false);
            const QImage clipped = c.painted(size.side, true);
            EXPECT_TRUE(testing::imagesMatch(fast, clipped, size.tolerance, size.share, name)) << name.toStdString();
            EXPECT_LE(testing::compareImages(fast, clipped, 0).largestChannelDelta, size.largest) << name.toStdString();
        }
    }
}

QImage paintedOn(const CanvasPainter& gauge, int side) {
    QImage image = makeCanvasImage(side + 40, side + 40);
    QPainter painter(&image);
    painter.translate(17.3, 11.6);
    Canvas canvas(painter);
    gauge.paint(canvas, QSizeF(side, side));
    return image;
}

// The gauge painted as paintedOn paints it, on a pixmap: nothing is kept as a raster of our own
// there, so the parts a gauge keeps are drawn on each paint. In the format of `like`.
QImage paintedOnPixmap(const CanvasPainter& gauge, int side, const QImage& like) {
    QPixmap pixmap(side + 40, side + 40);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.translate(17.3, 11.6);
        Canvas canvas(painter);
        gauge.paint(canvas, QSizeF(side, side));
    }
    return pixmap.toImage().convertToFormat(like.format());
}

// On an image a readout's box and a needle's hub are laid from rasters kept per place and size; on
// a pixmap they are drawn on each paint. Tolerance: a channel within 2 levels everywhere (a box's
// fill and rim, a hub's shading and rim, are blended together in the raster, then over the dial, a
// level or two apart from blending each on the dial); one laid half a pixel out of place moves its
// rim by far more.
TEST(AviationGauges, KeptReadoutBoxesAndHubsLookAsDrawnEachPaint) {
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    const struct {
        const char* name;
        std::shared_ptr<CanvasPainter> gauge;
    } cases[] = {
        {"altimeter", std::make_shared<AltimeterGaugePainter>(5240, 1.0)},
        {"altimeter translucent", std::make_shared<AltimeterGaugePainter>(987654, 0.4)},
        {"vertical speed descending", std::make_shared<VerticalSpeedGaugePainter>(-1000, 1.0, false)},
        {"vertical speed compact", std::make_shared<VerticalSpeedGaugePainter>(700, 1.0, true)},
        {"heading", std::make_shared<HeadingGaugePainter>(137.5, 1.0)},
        {"airspeed", std::make_shared<AirspeedGaugePainter>(120, settings, false)},
    };
    for (const int side : {281, 540}) {
        for (const auto& c : cases) {
            const QString name = QStringLiteral("%1 at %2 px").arg(QString::fromLatin1(c.name)).arg(side);
            const QImage kept = paintedOn(*c.gauge, side);
            EXPECT_TRUE(testing::imagesMatch(kept, paintedOnPixmap(*c.gauge, side, kept), 2, 0.0, name))
                << name.toStdString();
        }
    }
}

TEST(AttitudeGauge, KeptNumeralsLookAsTextTurnedWithTheRoll) {
    // The kept images are resampled under the roll, a little softer at the numerals' edges.
    // Tolerance: a channel within 2 levels on all but 1.5 % of the pixels, within 64 levels on all
    // but 0.3 %, and a mean under 0.4 of a level (a numeral a pixel out of place fails all three).
    const struct {
        double pitch;
        double roll;
    } attitudes[] = {{0, 0}, {8, 20}, {-15, -35}, {25, 70}, {-5, 170}, {3, -101.5}, {60, 50}};
    for (const int side : {281, 1080}) {
        for (const auto& a : attitudes) {
            const QString name = QStringLiteral("attitude_%1_%2_%3").arg(side).arg(a.pitch).arg(a.roll);
            const QImage fast = paintedOn(AttitudeGaugePainter(a.pitch, a.roll, 1.0), side);
            const QImage slow =
                paintedOn(AttitudeGaugePainter(a.pitch, a.roll, 1.0, AttitudeGaugePainter::Numerals::asText), side);
            EXPECT_TRUE(testing::imagesMatch(fast, slow, 2, 0.015, name)) << name.toStdString();
            EXPECT_TRUE(testing::imagesMatch(fast, slow, 64, 0.003, name)) << name.toStdString();
            EXPECT_LT(testing::compareImages(fast, slow, 2).meanChannelDelta, 0.4) << name.toStdString();
        }
    }
}

// On a pixmap nothing is kept as a raster of our own: the parts a dial keeps (the heading card's
// disc) are drawn again at each paint, as before they were kept.
TEST(HeadingGauge, KeptCardDiscLooksAsFilledEachPaint) {
    // Tolerance, per channel: at 281 px within 2 levels everywhere; at 1080 px within 2 levels on
    // all but 0.2 % of the pixels and never past 48 (there numerals past 64 px are laid from our
    // glyph rasters on an image and drawn by Qt on a pixmap). A disc of another size, colour or
    // place fails both.
    const struct {
        int side;
        double share;  // of the pixels past 2 levels
        int largest;
    } sizes[] = {{281, 0.0, 2}, {1080, 0.002, 48}};
    for (const auto& size : sizes) {
        for (const double heading : {0.0, 37.5, 137.5, 268.0, -400.0}) {
            const QString name = QStringLiteral("heading_%1_%2").arg(size.side).arg(heading);
            const HeadingGaugePainter gauge(heading, 1.0);
            const QImage kept = paintedOn(gauge, size.side);
            const QImage filled = paintedOnPixmap(gauge, size.side, kept);
            EXPECT_TRUE(testing::imagesMatch(kept, filled, 2, size.share, name)) << name.toStdString();
            EXPECT_LE(testing::compareImages(kept, filled, 2).largestChannelDelta, size.largest) << name.toStdString();
        }
    }
}

TEST(AviationGauges, Goldens) {
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    const struct {
        const char* name;
        std::shared_ptr<CanvasPainter> gauge;
    } cases[] = {
        {"gauge_airspeed", std::make_shared<AirspeedGaugePainter>(120, settings, false)},
        {"gauge_attitude", std::make_shared<AttitudeGaugePainter>(8, 20, 1.0)},
        {"gauge_attitude_opacity0", std::make_shared<AttitudeGaugePainter>(40, -15, 0.0)},
        {"gauge_altimeter", std::make_shared<AltimeterGaugePainter>(5240, 1.0)},
        {"gauge_turn_coordinator", std::make_shared<TurnCoordinatorGaugePainter>(2, 0.2, 1.0)},
        {"gauge_heading", std::make_shared<HeadingGaugePainter>(30, 1.0)},
        {"gauge_vertical_speed", std::make_shared<VerticalSpeedGaugePainter>(-1000, 1.0, false)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(testing::matchesGolden(paintedAt(*c.gauge, QSize(200, 160)), QString::fromLatin1(c.name)))
            << c.name;
    }
}

}  // namespace
}  // namespace orvelle
