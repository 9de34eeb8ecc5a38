/*
 * These tests pin down how gauges are laid out in a fixed 480 by 480 design square, scaled onto a
 * canvas, and how their still layers are cached. Geometry and mapping are checked with plain
 * numbers and a logged painter. Layer keys and the numbers in them are checked as exact text,
 * since two paints share a recorded picture only when their keys are equal. The cache is tested
 * first as a local instance with a counting recorder, then through the shared one that a real
 * painter fills.
 */
#include "painters/paint/gauge_design_space.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/airspeed_gauge_painter.h"
#include "painters/paint/altimeter_gauge_painter.h"
#include "support/paint_op_log.h"
#include "support/not_a_number.h"

namespace orvelle {
namespace {

using orvelle::testing::kNaN;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(GaugeDesignSpace, GeometryOfTheDesignSizeAndTooSmallSizes) {
    // The bezel radius is half the shorter side less 4: 480 gives 240 - 4 = 236, and the face is
    // 0.88 of that, 207.68. A shorter side of 8 leaves a radius of 0, so no geometry comes back,
    // while 9 leaves 0.5.
    const auto design = gaugeGeometryFor(QSizeF(480, 480));
    ASSERT_TRUE(design);
    EXPECT_EQ(design->centre, QPointF(240, 240));
    EXPECT_DOUBLE_EQ(design->bezelRadius, 236.0);
    EXPECT_DOUBLE_EQ(design->faceRadius, 207.68);
    EXPECT_FALSE(gaugeGeometryFor(QSizeF(8, 100)));
    EXPECT_FALSE(gaugeGeometryFor(QSizeF(100, kNaN)));
    ASSERT_TRUE(gaugeGeometryFor(QSizeF(9, 100)));
    EXPECT_DOUBLE_EQ(gaugeGeometryFor(QSizeF(9, 100))->bezelRadius, 0.5);
}

TEST(GaugeDesignSpace, MapsTheDesignIntoTheCentredSquareOrDrawsNothing) {
    struct Case {
        QSizeF size;
        bool drawn;
        QTransform transform;
    };
    // The scale is the shorter side over 480 and the spare length is split evenly: 300 by 100
    // scales by 100/480 and moves right by (300 - 100) / 2 = 100.
    const Case cases[] = {
        {QSizeF(300, 100), true, QTransform(100.0 / 480, 0, 0, 100.0 / 480, 100, 0)},
        {QSizeF(100, 300), true, QTransform(100.0 / 480, 0, 0, 100.0 / 480, 0, 100)},
        {QSizeF(480, 480), true, QTransform()},
        {QSizeF(0, 100), false, {}},
        {QSizeF(-5, 100), false, {}},
        {QSizeF(kNaN, 100), false, {}},
        {QSizeF(kInfinity, 100), false, {}},
    };
    for (const Case& c : cases) {
        testing::PaintOpLog log(QSize(500, 500));
        QPainter painter(&log);
        Canvas canvas(painter);
        // Expectations inside the callback pass silently if it never runs, so the count is what
        // proves that a size was drawn or skipped.
        int calls = 0;
        paintInDesignSpace(canvas, c.size, [&](Canvas& design, const QSizeF& designSize) {
            ++calls;
            EXPECT_EQ(designSize, QSizeF(480, 480));
            EXPECT_TRUE(qFuzzyCompare(design.painter().worldTransform(), c.transform)) << c.size.width();
        });
        EXPECT_EQ(calls, c.drawn ? 1 : 0) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(canvas.saveCount(), 0);
    }
}

TEST(GaugeDesignSpace, KeysAndKeyNumbers) {
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    EXPECT_EQ(AirspeedGaugePainter(0, settings, false).staticLayerKey(),
              "airspeed|480|480|false|knots|1.000|40.00|200.00|48.00|85.00|60.00|145.00|145.00|185.00|185.00");
    EXPECT_EQ(AltimeterGaugePainter(0, 1.0).staticLayerKey(), "altimeter|480|480|1.000");
    // Sizes are rounded to whole units, 479.5 to 480 and 120.4 to 120, and an empty list of extra
    // parts adds no trailing separator.
    EXPECT_EQ(gaugeLayerKey("k", QSizeF(479.5, 120.4), {}), "k|480|120");

    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Negative zero loses its sign, and from a magnitude of 1e21 the text turns to exponent form
    // whatever the decimals asked for; 9.99e20 is still written out in full.
    const Case cases[] = {
        {0.5, 3, "0.500"},
        {0.5004, 3, "0.500"},
        {0.501, 3, "0.501"},
        {1.5, 3, "1.500"},
        {-1, 3, "-1.000"},
        {0.0005, 3, "0.001"},
        {-0.0, 3, "0.000"},
        {kNaN, 3, "NaN"},
        {1e21, 2, "1e+21"},
        {-2.5e22, 2, "-2.5e+22"},
        {9.99e20, 0, "999000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gaugeKeyNumber(c.value, c.decimals), c.text) << c.value;
    }
}

CanvasPicture::Ptr emptyPicture() {
    return recordGaugeLayer(QSizeF(10, 10), [](Canvas&) {});
}

TEST(GaugeStaticLayerCache, RecordsOncePerMissAndEvictsTheLeastRecentlyUsed) {
    GaugeStaticLayerCache cache;
    ASSERT_EQ(cache.limit(), 96u);
    int recordings = 0;
    const auto record = [&] {
        ++recordings;
        return emptyPicture();
    };
    // Weak pointers watch the pictures without keeping them alive, so expiry shows when the last
    // owner lets go.
    std::weak_ptr<const CanvasPicture> first;
    std::weak_ptr<const CanvasPicture> second;
    CanvasPicture::Ptr heldSecond;
    // Fills the cache exactly to its limit, leaving k0 the oldest entry until the hit below makes
    // k1 the oldest.
    for (int i = 0; i < 96; ++i) {
        const auto picture = cache.getOrRecord("k" + std::to_string(i), record);
        if (i == 0) {
            first = picture;
        } else if (i == 1) {
            second = picture;
            heldSecond = picture;
        }
    }
    EXPECT_EQ(recordings, 96);
    EXPECT_EQ(cache.getOrRecord("k0", record), first.lock());  // a hit: now the most recently used
    EXPECT_EQ(recordings, 96);

    cache.getOrRecord("k96", record);
    EXPECT_EQ(recordings, 97);
    EXPECT_EQ(cache.size(), 96u);
    EXPECT_TRUE(cache.contains("k0"));
    EXPECT_FALSE(cache.contains("k1"));
    // Asking whether a key is present must not count as a use: k2 is looked up here and is still
    // the next to be evicted.
    EXPECT_TRUE(cache.contains("k2"));
    // The evicted picture lives on only where a replay still holds it.
    EXPECT_FALSE(second.expired());
    heldSecond.reset();
    EXPECT_TRUE(second.expired());

    cache.getOrRecord("k97", record);  // one eviction per miss: k2 goes, k0 stays
    EXPECT_FALSE(cache.contains("k2"));
    EXPECT_TRUE(cache.contains("k0"));
    EXPECT_EQ(cache.size(), 96u);
}

TEST(GaugeStaticLayerCache, OnePictureServesEveryCanvasSizeAndCloseOpacities) {
    // An opacity no other test uses, so the shared cache starts without this key.
    const AltimeterGaugePainter painter(5240, 0.3141);
    const std::string key = painter.staticLayerKey();
    ASSERT_FALSE(gaugeStaticLayerCache().contains(key));
    const auto paintAt = [&](int side) {
        QImage image = makeCanvasImage(side, side);
        QPainter qp(&image);
        Canvas canvas(qp);
        painter.paint(canvas, QSizeF(side, side));
    };
    paintAt(120);
    ASSERT_TRUE(gaugeStaticLayerCache().contains(key));
    bool recorded = false;
    // Passed where a hit is expected, so the flag reveals a lookup that had to record.
    const auto noRecording = [&] {
        recorded = true;
        return emptyPicture();
    };
    const auto picture = gaugeStaticLayerCache().getOrRecord(key, noRecording);
    // The key carries the design size, not the canvas size, so painting at 1080 must reuse the
    // picture recorded at 120.
    paintAt(1080);
    EXPECT_EQ(gaugeStaticLayerCache().getOrRecord(key, noRecording), picture);
    EXPECT_FALSE(recorded);

    EXPECT_EQ(AltimeterGaugePainter(0, 0.5).staticLayerKey(), AltimeterGaugePainter(0, 0.5004).staticLayerKey());
    EXPECT_NE(AltimeterGaugePainter(0, 0.5).staticLayerKey(), AltimeterGaugePainter(0, 0.501).staticLayerKey());
}

TEST(GaugeDesignSpace, ReadoutTextsOfIntegers) {
    EXPECT_EQ(gaugeReadoutInteger(12500.0), "12500");
    // Halves round away from zero, values beyond the 64-bit range stop at its limit, and
    // non-finite input shows dashes.
    EXPECT_EQ(gaugeReadoutInteger(2.5), "3");
    EXPECT_EQ(gaugeReadoutInteger(-2.5), "-3");
    EXPECT_EQ(gaugeReadoutInteger(-0.4), "0");
    EXPECT_EQ(gaugeReadoutInteger(1e30), "9223372036854775807");
    EXPECT_EQ(gaugeReadoutInteger(kNaN), "---");
    EXPECT_EQ(gaugeReadoutInteger(-kInfinity), "---");
}

}  // namespace
}  // namespace orvelle
