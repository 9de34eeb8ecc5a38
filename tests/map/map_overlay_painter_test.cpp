#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <limits>
#include <thread>

#include "canvas/paint/canvas.h"
#include "core/shared_list.h"
#include "map/map_painter_fixtures.h"
#include "map/model/map_mercator.h"
#include "map/paint/map_overlay_painter.h"
#include "map/paint/map_overlay_painters.h"
#include "map/paint/kept_trail_section.h"
#include "map/paint/map_trail_geometry.h"
#include "map/paint/scaled_basemap_cache.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr int kZoom = 14;
// The middle of the generated 4 × 4 basemap, in world pixels.
constexpr double kMidX = 8000 * 256.0 + 512.0;
constexpr double kMidY = 5000 * 256.0 + 512.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MapOverlaySettings::Ptr settingsWith(const MapOverlaySettings::Changes& changes) {
    return MapOverlaySettings().copyWith(changes);
}

std::vector<PaintOpLog::Op> opsOf(const MapOverlayPainter& painter, const QSizeF& size) {
    PaintOpLog log(QSize(static_cast<int>(size.width()) + 1, static_cast<int>(size.height()) + 1));
    {
        QPainter qp(&log);
        Canvas canvas(qp);
        painter.paint(canvas, size);
    }
    return log.ops();
}

QImage pictureOf(const MapOverlayPainter& painter, int width, int height) {
    QImage image = makeCanvasImage(width, height);
    QPainter qp(&image);
    Canvas canvas(qp);
    painter.paint(canvas, QSizeF(width, height));
    return image;
}

TelemetryTrackPoints twoPoints(double speedNorm) {
    return makeSharedList(std::vector<TelemetryTrackPoint>{pointAtWorld(kZoom, kMidX - 60, kMidY, speedNorm),
                                                           pointAtWorld(kZoom, kMidX + 60, kMidY + 30, speedNorm)});
}

struct PainterCase {
    const char* name;
    MapBasemapPtr basemap;
    TelemetryTrackPoints track;
    TelemetrySnapshot snapshot;
    MapOverlaySettings::Changes changes;
    std::vector<QString> texts;          // every text drawn, in order
    std::optional<double> imageOpacity;  // none: no basemap image is drawn
    std::vector<QRgb> trailPens;         // each strokes at least one line or polyline
    bool marker = false;                 // the marker's blue is filled
};

}  // namespace

TEST(MapOverlayPainter, DrawsWhatItsInputsAllow) {
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    const TelemetryTrackPoints loop = loopTrack(kZoom, kMidX, kMidY, 200.0, 120);
    const QString attribution = QString::fromUtf8(kMapAttribution);
    TelemetrySnapshot far;
    far.latitudeDeg = mercatorLatitude(kZoom, kMidY);
    far.longitudeDeg = mercatorLongitude(kZoom, kMidX + 40 * 256.0);  // forty tiles east of the basemap
    std::vector<TelemetryTrackPoint> northSouth;
    for (int i = 0; i < 20; ++i) {
        northSouth.push_back(pointAtWorld(kZoom, kMidX, kMidY + i, 0.5, 0.0, i * 5.0));
    }
    std::vector<TelemetryTrackPoint> withBadPoints = *loop;
    withBadPoints[10].latitudeDeg = kNaN;
    withBadPoints[20].xMeters = std::numeric_limits<double>::infinity();
    const auto withBad = makeSharedList(withBadPoints);

    const std::vector<PainterCase> cases = {
        {"no basemap, no track", nullptr, emptySharedList<TelemetryTrackPoint>(), {}, {}, {"Map"}, {}, {}, false},
        {"basemap, one point", basemap, makeSharedList(std::vector{pointAtWorld(kZoom, kMidX, kMidY)}), {}, {},
         {"No GPS route", attribution}, {}, {}, false},
        {"local track, no basemap", nullptr, loop, {}, {.trailColorMode = MapTrailColorMode::solid,
                                                        .trailColor = 0xFF112233u},
         {}, {}, {0xFF112233u}, true},
        {"follow window left behind", basemap, loop, far, {.mode = MapViewMode::follow, .trailColorMode = MapTrailColorMode::solid},
         {attribution}, {}, {0xFF38BDF8u}, true},
        {"opacity 1", basemap, loop, {}, {.layerOpacity = 1.0, .trailColorMode = MapTrailColorMode::solid},
         {attribution}, 1.0, {0x59000000u, 0xFF38BDF8u}, true},
        {"opacity 0.5", basemap, loop, {}, {.layerOpacity = 0.5, .trailColorMode = MapTrailColorMode::solid},
         {attribution}, 0.5, {0x2D000000u, 0x8038BDF8u}, true},
        {"non-finite opacity", basemap, loop, {}, {.layerOpacity = kNaN, .trailColorMode = MapTrailColorMode::solid},
         {attribution}, 1.0, {0xFF38BDF8u}, true},
        {"north-south local track", nullptr, makeSharedList(northSouth), {}, {.trailColorMode = MapTrailColorMode::solid},
         {}, {}, {0xFF38BDF8u}, true},
        {"speed 1 in the last bucket", basemap, twoPoints(1.0), {}, {}, {attribution}, 1.0, {0xFFEF4444u}, true},
        {"NaN speed in the first bucket", basemap, twoPoints(kNaN), {}, {}, {attribution}, 1.0, {0xFF22C55Eu}, true},
        {"points with non-finite places", basemap, withBad, {}, {}, {attribution}, 1.0, {}, true},
        {"north arrow", basemap, loop, {}, {.showNorthArrow = true}, {attribution, "N"}, 1.0, {}, true},
    };
    for (const PainterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MapOverlayPainter painter(c.basemap, c.track, std::make_shared<const TelemetrySnapshot>(c.snapshot),
                                        settingsWith(c.changes));
        const std::vector<PaintOpLog::Op> ops = opsOf(painter, QSizeF(360, 360));
        ASSERT_FALSE(ops.empty());
        std::vector<QString> texts;
        std::vector<const PaintOpLog::Op*> images;
        std::vector<QRgb> strokes;
        bool marker = false;
        for (const PaintOpLog::Op& op : ops) {
            EXPECT_TRUE(std::isfinite(op.deviceBounds.left()) && std::isfinite(op.deviceBounds.bottom())) << op.kind.toStdString();
            if (op.kind == "text") {
                texts.push_back(op.text);
            } else if (op.kind == "image") {
                images.push_back(&op);
            } else if ((op.kind == "polygon" || op.kind == "lines") && op.penColor.isValid()) {
                strokes.push_back(op.penColor.rgba());
            }
            marker = marker || (op.brushColor.isValid() && op.brushColor.rgba() == kMapMarkerColor);
        }
        EXPECT_EQ(texts, c.texts);
        ASSERT_EQ(images.size(), c.imageOpacity ? 1u : 0u);
        if (c.imageOpacity) {
            EXPECT_NEAR(images.front()->opacity, *c.imageOpacity, 1e-9);
            EXPECT_EQ(images.front()->deviceBounds, QRectF(0, 0, 360, 360));
        }
        for (const QRgb pen : c.trailPens) {
            EXPECT_NE(std::find(strokes.begin(), strokes.end(), pen), strokes.end()) << std::hex << pen;
        }
        EXPECT_EQ(marker, c.marker);
        // Everything but the border is drawn inside the shape's clip; the border is drawn last,
        // outside it, so the clip does not cut it.
        const PaintOpLog::Op& border = ops.back();
        EXPECT_FALSE(border.clipped);
        EXPECT_EQ(border.penColor.rgba(), 0xD9FFFFFFu);
        EXPECT_DOUBLE_EQ(border.penWidth, 3.0);  // 2u at u = 1.5
        for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
            EXPECT_TRUE(ops[i].clipped) << i << " " << ops[i].kind.toStdString();
        }
    }
}

TEST(MapOverlayPainter, ABoxWithoutAPositiveFiniteSizeDrawsNothing) {
    const MapOverlayPainter painter(generatedBasemap(4, 4), loopTrack(kZoom, kMidX, kMidY, 200.0, 50), nullptr, nullptr);
    for (const QSizeF size : {QSizeF(0, 100), QSizeF(100, -4), QSizeF(kNaN, 100),
                              QSizeF(100, std::numeric_limits<double>::infinity())}) {
        EXPECT_TRUE(opsOf(painter, size).empty()) << size.width() << "x" << size.height();
    }
}

TEST(MapOverlayPainter, TheBorderFollowsTheShape) {
    struct Case {
        MapOverlayShape shape;
        const char* kind;
        QRectF bounds;
    };
    // u = 1.5 at 360 × 240: the circle's radius is 120 − u, centred.
    for (const Case& c : {Case{MapOverlayShape::circle, "ellipse", QRectF(61.5, 1.5, 237, 237)},
                          Case{MapOverlayShape::rounded, "path", QRectF(0, 0, 360, 240)},
                          Case{MapOverlayShape::rectangle, "rects", QRectF(0, 0, 360, 240)}}) {
        const MapOverlayPainter painter(nullptr, nullptr, nullptr, settingsWith({.shape = c.shape}));
        const std::vector<PaintOpLog::Op> ops = opsOf(painter, QSizeF(360, 240));
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.back().kind.toStdString(), c.kind);
        EXPECT_NEAR(ops.back().deviceBounds.left(), c.bounds.left(), 1.0);
        EXPECT_NEAR(ops.back().deviceBounds.width(), c.bounds.width(), 1.0);
        EXPECT_NEAR(ops.back().deviceBounds.height(), c.bounds.height(), 1.0);
    }
}

TEST(MapOverlayPainter, TheLocalTrackFillsThePaddedBoxAndNorthIsUp) {
    // East 0..100 m, north 0..50 m: pad = 14u = 21 at 360 × 360.
    std::vector<TelemetryTrackPoint> points = {pointAtWorld(kZoom, kMidX, kMidY, 0.5, 0.0, 0.0),
                                               pointAtWorld(kZoom, kMidX, kMidY, 0.5, 100.0, 50.0)};
    TelemetrySnapshot at;
    at.trackX = 100.0;
    at.trackY = 50.0;
    const MapOverlayPainter painter(nullptr, makeSharedList(points), std::make_shared<const TelemetrySnapshot>(at),
                                    settingsWith({.markerHeadingRotate = false}));
    const std::vector<PaintOpLog::Op> ops = opsOf(painter, QSizeF(360, 360));
    std::vector<QRectF> trail;
    QRectF marker;
    for (const PaintOpLog::Op& op : ops) {
        if (op.kind == "lines" && op.penWidth == 6.0) {  // 4u
            trail.push_back(op.deviceBounds);
        }
        if (op.kind == "ellipse" && op.brushColor.isValid() && op.brushColor.rgba() == kMapMarkerColor) {
            marker = op.deviceBounds;
        }
    }
    ASSERT_EQ(trail.size(), 1u);
    EXPECT_EQ(trail.front(), QRectF(QPointF(21, 21), QPointF(339, 339)));
    EXPECT_NEAR(marker.center().x(), 339.0, 1e-9);  // the far north-east corner
    EXPECT_NEAR(marker.center().y(), 21.0, 1e-9);
    EXPECT_NEAR(marker.width(), 18.0, 1e-9);  // radius m = 6u
}

TEST(MapOverlayPainter, FollowModeCentresOnThePositionAtFiveHundredTwelveWorldPixelsAcross) {
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    TelemetrySnapshot at;
    at.latitudeDeg = mercatorLatitude(kZoom, kMidY + 20);
    at.longitudeDeg = mercatorLongitude(kZoom, kMidX - 30);
    const MapOverlayPainter painter(basemap, loopTrack(kZoom, kMidX, kMidY, 100.0, 40),
                                    std::make_shared<const TelemetrySnapshot>(at),
                                    settingsWith({.mode = MapViewMode::follow, .markerHeadingRotate = false}));
    PaintOpLog log(QSize(257, 129));
    {
        QPainter qp(&log);
        Canvas canvas(qp);
        painter.paint(canvas, QSizeF(256, 128));
    }
    // b = 256 / 512: the marker sits in the middle of the box.
    bool found = false;
    for (const PaintOpLog::Op& op : log.ops()) {
        if (op.kind == "ellipse" && op.brushColor.isValid() && op.brushColor.rgba() == kMapMarkerColor) {
            EXPECT_NEAR(op.deviceBounds.center().x(), 128.0, 1e-6);
            EXPECT_NEAR(op.deviceBounds.center().y(), 64.0, 1e-6);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(MapOverlayPainter, RepaintsForAnotherObjectOrAnotherPlace) {
    const MapBasemapPtr basemap = generatedBasemap(2, 2);
    const TelemetryTrackPoints track = loopTrack(kZoom, kMidX, kMidY, 100.0, 10);
    const MapOverlaySettings::Ptr settings = settingsWith({});
    TelemetrySnapshot base;
    base.latitudeDeg = 47.0;
    base.longitudeDeg = 8.0;
    base.headingDeg = 90.0;
    base.trackX = 10.0;
    base.trackY = 20.0;
    const auto with = [&](const std::function<void(TelemetrySnapshot&)>& change) {
        TelemetrySnapshot snapshot = base;
        change(snapshot);
        return std::make_shared<const TelemetrySnapshot>(snapshot);
    };
    const MapOverlayPainter old(basemap, track, with([](TelemetrySnapshot&) {}), settings);
    struct Case {
        const char* name;
        MapOverlayPainter next;
        bool repaints;
    };
    const std::vector<Case> cases = {
        {"an equal copy of everything", MapOverlayPainter(basemap, track, with([](TelemetrySnapshot&) {}), settings),
         false},
        {"another speed only", MapOverlayPainter(basemap, track, with([](auto& s) { s.speedMph = 30; }), settings), false},
        {"another basemap", MapOverlayPainter(generatedBasemap(2, 2), track, with([](TelemetrySnapshot&) {}), settings),
         true},
        {"no basemap", MapOverlayPainter(nullptr, track, with([](TelemetrySnapshot&) {}), settings), true},
        {"an equal track in another list", MapOverlayPainter(basemap, makeSharedList(*track),
                                                             with([](TelemetrySnapshot&) {}), settings),
         true},
        {"equal settings in another object", MapOverlayPainter(basemap, track, with([](TelemetrySnapshot&) {}),
                                                               settingsWith({})),
         true},
        {"another latitude", MapOverlayPainter(basemap, track, with([](auto& s) { s.latitudeDeg = 47.001; }), settings),
         true},
        {"no longitude", MapOverlayPainter(basemap, track, with([](auto& s) { s.longitudeDeg.reset(); }), settings),
         true},
        {"another heading", MapOverlayPainter(basemap, track, with([](auto& s) { s.headingDeg = 91; }), settings), true},
        {"another local x", MapOverlayPainter(basemap, track, with([](auto& s) { s.trackX = 11; }), settings), true},
        {"another local y", MapOverlayPainter(basemap, track, with([](auto& s) { s.trackY = 21; }), settings), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.next.needsRepaint(old), c.repaints) << c.name;
    }

    // None equals none; a NaN heading never equals anything, itself included.
    const auto noPlace = with([](auto& s) {
        s.latitudeDeg.reset();
        s.longitudeDeg.reset();
    });
    EXPECT_FALSE(MapOverlayPainter(basemap, track, noPlace, settings)
                     .needsRepaint(MapOverlayPainter(basemap, track, noPlace, settings)));
    const auto nanHeading = with([](auto& s) { s.headingDeg = kNaN; });
    EXPECT_TRUE(MapOverlayPainter(basemap, track, nanHeading, settings)
                    .needsRepaint(MapOverlayPainter(basemap, track, nanHeading, settings)));
}

TEST(MapTrailGeometry, SpeedBucketsAndTheirColours) {
    EXPECT_EQ(mapTrailSpeedBucket(1.0), 63);
    EXPECT_EQ(mapTrailSpeedBucket(2.0), 63);
    EXPECT_EQ(mapTrailSpeedBucket(kNaN), 0);
    EXPECT_EQ(mapTrailSpeedBucket(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(mapTrailSpeedBucket(0.5), 32);  // 31.5 rounds away from zero

    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    std::vector<TelemetryTrackPoint> points;
    for (const double speed : {1.0, 0.0, 1.0, kNaN, 0.5}) {
        points.push_back(pointAtWorld(kZoom, kMidX + points.size() * 20.0, kMidY, speed));
    }
    const MapTrailGeometry geometry =
        buildMapTrailGeometry(*basemap, points, MapTrailColorMode::speed, 0xFF000000u);
    // Four segments: the last point's speed starts none. Used in the order of first use.
    EXPECT_EQ(geometry.usedBuckets, (std::vector<int>{63, 0}));
    EXPECT_EQ(*geometry.bucketColors[63], 0xFFEF4444u);
    EXPECT_EQ(*geometry.bucketColors[0], 0xFF22C55Eu);
    EXPECT_FALSE(geometry.bucketColors[32]);
    EXPECT_EQ(geometry.bucketPaths[63].size(), 2u);  // two separate segments
    EXPECT_EQ(geometry.bucketPaths[0].size(), 2u);
    EXPECT_EQ(geometry.fullPath.size(), 5u);
    EXPECT_DOUBLE_EQ(geometry.minX, 512.0);
    EXPECT_DOUBLE_EQ(geometry.maxX, 592.0);
}

TEST(MapTrailGeometry, TheCacheKeepsFourAndHoldsNothingAlive) {
    clearTrailGeometryCache();
    const MapBasemapPtr basemap = generatedBasemap(2, 2);
    const MapOverlaySettings settings;
    std::vector<TelemetryTrackPoints> tracks;
    std::vector<MapTrailGeometryPtr> built;
    for (int i = 0; i < 5; ++i) {
        tracks.push_back(loopTrack(kZoom, kMidX, kMidY, 50.0 + i, 20));
        built.push_back(trailGeometryFor(basemap, tracks.back(), settings));
    }
    EXPECT_EQ(trailGeometryCacheSize(), 4u);
    // The second is still there; the first was evicted by the fifth and is built again.
    EXPECT_EQ(trailGeometryFor(basemap, tracks[1], settings), built[1]);
    EXPECT_NE(trailGeometryFor(basemap, tracks[0], settings), built[0]);
    // Another colour mode is another entry; in speed mode the solid colour does not matter.
    EXPECT_NE(trailGeometryFor(basemap, tracks[4], *settingsWith({.trailColorMode = MapTrailColorMode::solid})),
              built[4]);
    EXPECT_EQ(basemap.use_count(), 1);
    EXPECT_EQ(tracks[2].use_count(), 1);
    clearTrailGeometryCache();
}

TEST(MapTrailGeometry, MergedStepsDrawWithinToleranceOfEveryPoint) {
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    const TelemetryTrackPoints dense = loopTrack(kZoom, kMidX, kMidY, 300.0, 20000);
    const MapTrailGeometry merged = buildMapTrailGeometry(*basemap, *dense, MapTrailColorMode::speed, 0);
    const MapTrailGeometry plain = buildMapTrailGeometry(*basemap, *dense, MapTrailColorMode::speed, 0, 0.0);
    std::size_t mergedPoints = 0;
    std::size_t plainPoints = 0;
    for (int bucket = 0; bucket < kMapTrailSpeedBuckets; ++bucket) {
        for (const auto& run : merged.bucketPaths[bucket]) {
            mergedPoints += run.size();
        }
        for (const auto& run : plain.bucketPaths[bucket]) {
            plainPoints += run.size();
        }
    }
    // The setup: steps of about a tenth of a world pixel, so merging has work to do.
    ASSERT_LT(mergedPoints * 3, plainPoints);
    ASSERT_LT(merged.fullPath.size() * 3, plain.fullPath.size());
    const auto drawn = [&](const MapTrailGeometry& geometry, double scale) {
        QImage image = makeCanvasImage(600, 600);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(-100.0, -200.0);
        strokeMapTrail(painter, geometry, 6.0 / scale, 4.0 / scale, 1.0);
        return image;
    };
    for (const double scale : {0.5, 0.6}) {
        EXPECT_TRUE(imagesMatch(drawn(merged, scale), drawn(plain, scale), 48, 0.003,
                                QStringLiteral("map_trail_merged_%1").arg(scale)));
    }
}

TEST(MapTrailGeometry, ALongTrailIsDrawnFromItsRasterAsItWouldBeStroked) {
    clearTrailRasterCache();
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    const TelemetryTrackPoints dense = loopTrack(kZoom, kMidX, kMidY, 300.0, 2000);
    const MapTrailGeometryPtr geometry = trailGeometryFor(basemap, dense, MapOverlaySettings());
    ASSERT_GE(geometry->fullPath.size(), kMapTrailRasterMinPoints);
    const double scale = 0.6;
    const MapTrailRasterPtr raster = trailRasterFor(geometry, QRectF(0, 0, 1024, 1024), scale, 10.0, 6.0, 0.5);
    ASSERT_TRUE(raster);
    EXPECT_EQ(trailRasterFor(geometry, QRectF(0, 0, 1024, 1024), scale, 10.0, 6.0, 0.5), raster);
    EXPECT_NE(trailRasterFor(geometry, QRectF(0, 0, 1024, 1024), 0.7, 10.0, 6.0, 0.5), raster);
    QImage fromRaster = makeCanvasImage(600, 600);
    {
        QPainter painter(&fromRaster);
        painter.drawImage(QPointF((raster->originX - 100.0) * scale, (raster->originY - 200.0) * scale), raster->image);
    }
    QImage stroked = makeCanvasImage(600, 600);
    {
        QPainter painter(&stroked);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(-100.0, -200.0);
        strokeMapTrail(painter, *geometry, 10.0, 6.0, 0.5);
    }
    EXPECT_TRUE(imagesMatch(fromRaster, stroked, 24, 0.005, QStringLiteral("map_trail_raster")));

    // The painter draws such a trail from its raster: into the opaque basemap's resampled picture,
    // or as a second picture over a translucent one. It strokes nothing each frame.
    for (const double opacity : {1.0, 0.5}) {
        const MapOverlayPainter painter(basemap, dense, nullptr, settingsWith({.layerOpacity = opacity}));
        int images = 0;
        int polylines = 0;
        for (const PaintOpLog::Op& op : opsOf(painter, QSizeF(360, 360))) {
            images += op.kind == "image";
            polylines += op.kind == "polygon";
        }
        EXPECT_EQ(images, opacity == 1.0 ? 1 : 2) << opacity;
        EXPECT_EQ(polylines, 0) << opacity;
    }
    // And the picture is the one the strokes would have drawn.
    const MapOverlayPainter painter(basemap, dense, nullptr, nullptr);
    const QImage fromLayer = pictureOf(painter, 360, 360);
    QImage strokedFrame = makeCanvasImage(360, 360);
    {
        // The same frame through a painter that is not in plain device pixels draws every part
        // itself (a scale of one that is not the identity).
        QPainter qp(&strokedFrame);
        qp.setTransform(QTransform(1.0, 0.0, 0.0, 1.0, 0.0, 0.0).rotate(0.0000001));
        Canvas canvas(qp);
        painter.paint(canvas, QSizeF(360, 360));
    }
    // The basemap's own edges move by up to half a pixel between the two (a copy of whole pixels
    // against a resampling); the trail is the same.
    EXPECT_TRUE(imagesMatch(fromLayer, strokedFrame, 40, 0.03, QStringLiteral("map_trail_layer")));
    clearTrailRasterCache();
}

// An export frame moves each overlay to its place, often by a fraction of a pixel, and draws in
// the export's ARGB32. The map there copies its section of the resampled basemap (trail and all)
// as a preview at ratio 1 does, instead of resampling the basemap and drawing the trail's picture
// again every frame: one image, no stroke. Its picture stays within the tolerance of the
// resampled one (every edge of the basemap and the trail moves by up to half a pixel: 5 % of the
// pixels may differ), and within a tighter one of the preview's picture copied to the place
// rounded (only what is drawn after the copy, at the fraction, differs: 3 %).
TEST(MapOverlayPainter, AnExportFrameCopiesTheResampledBasemapAtItsPlace) {
    clearTrailRasterCache();
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    const TelemetryTrackPoints dense = loopTrack(kZoom, kMidX, kMidY, 150.0, 2000);
    struct Place {
        const char* name;
        QPointF at;
        MapViewMode mode;
    };
    const Place places[] = {{"whole pixels, follow", QPointF(24.0, 16.0), MapViewMode::follow},
                            {"fractions, follow", QPointF(13.4, 21.7), MapViewMode::follow},
                            {"fractions, overview", QPointF(7.3, 30.25), MapViewMode::overview}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const MapOverlayPainter painter(basemap, dense, nullptr, settingsWith({.mode = place.mode}));
        const QSizeF size(360, 360);
        PaintOpLog log(QSize(400, 400));
        {
            QPainter qp(&log);
            qp.translate(place.at);
            Canvas canvas(qp);
            painter.paint(canvas, size);
        }
        EXPECT_EQ(log.ops().front().kind, QStringLiteral("image"));
        int images = 0;
        int polylines = 0;
        for (const PaintOpLog::Op& op : log.ops()) {
            images += op.kind == "image";
            polylines += op.kind == "polygon";
        }
        EXPECT_EQ(images, 1);
        EXPECT_EQ(polylines, 0);

        const auto frameThrough = [&](const QTransform& transform) {
            QImage frame(400, 400, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::transparent);
            QPainter qp(&frame);
            qp.setTransform(transform);
            Canvas canvas(qp);
            painter.paint(canvas, size);
            return frame;
        };
        const QTransform moved = QTransform::fromTranslate(place.at.x(), place.at.y());
        const QImage copied = frameThrough(moved);
        // A rotation too small to see sends every part through the resampling path.
        const QImage resampled = frameThrough(QTransform(moved).rotate(0.0000001));
        EXPECT_TRUE(imagesMatch(copied, resampled, 40, 0.05, QStringLiteral("map_export_resampled")));
        QImage preview(400, 400, QImage::Format_ARGB32_Premultiplied);
        preview.fill(Qt::transparent);
        {
            QPainter qp(&preview);
            qp.drawImage(QPoint(static_cast<int>(std::lround(place.at.x())), static_cast<int>(std::lround(place.at.y()))),
                         pictureOf(painter, 360, 360));
        }
        EXPECT_TRUE(imagesMatch(copied, preview, 40, 0.03, QStringLiteral("map_export_preview")));
    }
    clearTrailRasterCache();
}

// A basemap of opaque tiles is kept without alpha, so the raster engine lays its sections as copies;
// laid over a translucent frame under a soft clip, at full or part opacity, it gives the pixels its
// premultiplied twin does. One with a clear pixel stays premultiplied. Each is found again, not
// scaled anew, when asked for in the same format.
TEST(MapOverlayPainter, AnOpaqueResampledBasemapIsKeptWithoutAlphaAndLaysAsBlended) {
    clearScaledBasemapCache();
    const MapBasemapPtr opaque = generatedBasemap(2, 2);
    QImage holed = opaque->image().copy();
    holed.setPixelColor(40, 30, Qt::transparent);
    const auto withHole = std::make_shared<const MapBasemap>(holed, opaque->tiles(), opaque->zoom(), opaque->originX(),
                                                             opaque->originY(), opaque->scale());
    const struct {
        const char* name;
        MapBasemapPtr basemap;
        QImage::Format asked;
        QImage::Format kept;
    } cases[] = {
        {"opaque, ARGB32", opaque, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32},
        {"opaque, RGBA8888", opaque, QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGBX8888},
        {"a clear pixel, ARGB32", withHole, QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScaledBasemapImage scaled = scaledBasemapImage(c.basemap, 0.7, nullptr, c.asked);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->format(), c.kept);
        EXPECT_EQ(scaledBasemapImage(c.basemap, 0.7, nullptr, c.asked).get(), scaled.get());
        const QImage premultiplied = scaled->convertToFormat(c.asked);
        for (const double opacity : {1.0, 0.6}) {
            const auto laid = [&](const QImage& image) {
                QImage frame(300, 300, c.asked);
                frame.fill(QColor(20, 200, 90, 120));
                QPainter painter(&frame);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath circle;
                circle.addEllipse(QPointF(150.2, 149.7), 131.3, 131.3);
                painter.setClipPath(circle);
                painter.setOpacity(opacity);
                painter.drawImage(QPointF(9.0, 12.0), image, QRectF(17, 5, 280, 280));
                return frame;
            };
            EXPECT_TRUE(imagesMatch(laid(*scaled), laid(premultiplied), 1, 0.0, QStringLiteral("map_basemap_opaque")))
                << opacity;
        }
    }
    clearScaledBasemapCache();
}

// An overview with a short trail shows the same section and the same strokes every frame (only
// the marker moves): on a raster target it copies them as one picture, stroked once for its
// place (the fraction of a pixel the box sits at included), instead of stroking the trail again.
// Stroked on the same pixels it is the picture of every frame stroking it; only where a stroke
// meets the soft edge of the shape's clip may a pixel differ (there the clip applies to the
// stroke and the basemap at once instead of one after the other). The places follow one another
// through one cache, so a picture kept for one place must not be drawn at the next.
TEST(MapOverlayPainter, AShortTrailIsKeptWithItsSectionAsEveryFrameWouldStrokeIt) {
    clearKeptTrailSections();
    clearScaledBasemapCache();
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    struct Case {
        const char* name;
        QPointF at;
        MapOverlayShape shape;
        MapTrailColorMode colors;
        bool diagonal;  // corner to corner: a circle's clip cuts both ends of the trail
    };
    const Case cases[] = {
        {"whole pixels, rounded", QPointF(24.0, 16.0), MapOverlayShape::rounded, MapTrailColorMode::speed, false},
        {"fractions, rounded", QPointF(13.4, 21.7), MapOverlayShape::rounded, MapTrailColorMode::speed, false},
        {"other fractions, same box", QPointF(13.6, 21.2), MapOverlayShape::rounded, MapTrailColorMode::speed, false},
        {"halfway between pixels", QPointF(7.5, 30.5), MapOverlayShape::rounded, MapTrailColorMode::speed, false},
        {"fractions, rectangle, solid", QPointF(3.25, 9.8), MapOverlayShape::rectangle, MapTrailColorMode::solid, false},
        {"fractions, circle", QPointF(19.2, 4.1), MapOverlayShape::circle, MapTrailColorMode::speed, false},
        {"circle, trail at the edge", QPointF(19.2, 4.1), MapOverlayShape::circle, MapTrailColorMode::speed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TelemetryTrackPoint> diagonal;
        for (int i = 0; i < 60; ++i) {
            diagonal.push_back(pointAtWorld(kZoom, kMidX - 150.0 + 5.0 * i, kMidY - 150.0 + 5.0 * i, i / 60.0));
        }
        const TelemetryTrackPoints track =
            c.diagonal ? makeSharedList(std::move(diagonal)) : loopTrack(kZoom, kMidX, kMidY, 150.0, 200);
        TelemetrySnapshot at;
        at.latitudeDeg = (*track)[track->size() / 3].latitudeDeg;
        at.longitudeDeg = (*track)[track->size() / 3].longitudeDeg;
        const MapOverlayPainter painter(basemap, track, std::make_shared<const TelemetrySnapshot>(at),
                                        settingsWith({.shape = c.shape, .trailColorMode = c.colors}));
        // The map of the dashboard at 1080p, 18 % of the width on both sides.
        const double side = 345.6;
        const auto frame = [&] {
            QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter qp(&image);
            qp.translate(c.at);
            Canvas canvas(qp);
            painter.paint(canvas, QSizeF(side, side));
            return image;
        };
        const QImage kept = frame();
        EXPECT_EQ(frame(), kept);  // the kept picture again
        keepTrailSections(false);
        const QImage stroked = frame();
        keepTrailSections(true);
        // Only on the clip's soft edge, and there by at most a quarter of the range: the edge's
        // coverage c weighs the trail's difference to the basemap by c (1 - c) at most.
        const ImageDifference difference = compareImages(kept, stroked, 0);
        EXPECT_LE(difference.largestChannelDelta, 64);
        int offTheEdge = 0;
        QPoint first;
        for (int y = 0; y < kept.height(); ++y) {
            for (int x = 0; x < kept.width(); ++x) {
                const double fromCentre = std::hypot(x + 0.5 - c.at.x() - side / 2.0, y + 0.5 - c.at.y() - side / 2.0);
                const bool onTheEdge = c.shape == MapOverlayShape::circle && std::fabs(fromCentre - side / 2.0) <= 1.0;
                if (kept.pixel(x, y) != stroked.pixel(x, y) && !onTheEdge && offTheEdge++ == 0) {
                    first = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(offTheEdge, 0) << "the first at " << first.x() << "," << first.y();
    }
    clearKeptTrailSections();
}

TEST(MapOverlayPainter, TwoThreadsDrawThroughTheSharedCache) {
    clearTrailGeometryCache();
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    const TelemetryTrackPoints track = loopTrack(kZoom, kMidX, kMidY, 200.0, 1200);
    const MapOverlayPainter painter(basemap, track, nullptr, settingsWith({.showNorthArrow = true}));
    clearTrailRasterCache();
    QImage pictures[2];
    std::thread workers[2];
    for (int t = 0; t < 2; ++t) {
        workers[t] = std::thread([&, t] {
            for (int frame = 0; frame < 20; ++frame) {
                pictures[t] = pictureOf(painter, 240, 240);
                // Other tracks come and go beside it, so entries are evicted while it is read.
                const MapOverlayPainter other(basemap, loopTrack(kZoom, kMidX, kMidY, 100.0 + frame, 30), nullptr,
                                              nullptr);
                pictureOf(other, 120, 120);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictureOf(painter, 240, 240));
    clearTrailGeometryCache();
}

TEST(MapOverlayPainter, EachShapeOverAGeneratedBasemap) {
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    const TelemetryTrackPoints track = loopTrack(kZoom, kMidX, kMidY, 200.0, 200);
    TelemetrySnapshot at;
    at.headingDeg = 30.0;
    at.latitudeDeg = (*track)[50].latitudeDeg;
    at.longitudeDeg = (*track)[50].longitudeDeg;
    const auto snapshot = std::make_shared<const TelemetrySnapshot>(at);
    const std::pair<MapOverlayShape, const char*> shapes[] = {{MapOverlayShape::rectangle, "map_overlay_rectangle"},
                                                              {MapOverlayShape::rounded, "map_overlay_rounded"},
                                                              {MapOverlayShape::circle, "map_overlay_circle"}};
    for (const auto& [shape, name] : shapes) {
        const MapOverlayPainter painter(basemap, track, snapshot,
                                        settingsWith({.shape = shape, .showNorthArrow = shape == MapOverlayShape::rounded}));
        EXPECT_TRUE(matchesGolden(pictureOf(painter, 360, 360), QString::fromLatin1(name), 12, 0.01));
    }
}

// On an image the border is laid from a raster kept per size, shape and place; on a pixmap it is
// stroked on each paint. One layer over the map: the same pixels either way, at places off the
// pixel grid too, and a border kept for one place is not laid at another (half a pixel off moves
// its edges by about a hundred levels). Tolerance: 4 levels, for the attribution's small glyphs,
// which Qt blends on a pixmap a level or a few apart from an image.
TEST(MapOverlayPainter, KeptBorderLooksAsStrokedEachPaint) {
    const MapBasemapPtr basemap = generatedBasemap(4, 4);
    const TelemetryTrackPoints track = loopTrack(kZoom, kMidX, kMidY, 200.0, 200);
    const struct {
        MapOverlayShape shape;
        QPointF at;
        QSizeF size;
    } cases[] = {
        {MapOverlayShape::rounded, {17.3, 11.6}, {345.6, 345.6}},
        {MapOverlayShape::rounded, {17.8, 11.1}, {345.6, 345.6}},
        {MapOverlayShape::circle, {5.5, 20.25}, {300.0, 240.0}},
        {MapOverlayShape::rectangle, {9.0, 9.0}, {360.0, 200.0}},
        {MapOverlayShape::rectangle, {9.4, 9.7}, {120.5, 90.0}},
    };
    for (const auto& c : cases) {
        const MapOverlayPainter painter(basemap, track, nullptr,
                                        settingsWith({.shape = c.shape, .showTrail = false, .showNorthArrow = true}));
        const auto paintedOn = [&](QPaintDevice& device) {
            QPainter qp(&device);
            qp.translate(c.at);
            Canvas canvas(qp);
            painter.paint(canvas, c.size);
        };
        QImage kept = makeCanvasImage(400, 400);
        paintedOn(kept);
        QPixmap pixmap(400, 400);
        pixmap.fill(Qt::transparent);
        paintedOn(pixmap);
        const QString name = QStringLiteral("map border %1 at %2,%3")
                                 .arg(static_cast<int>(c.shape))
                                 .arg(c.at.x())
                                 .arg(c.at.y());
        EXPECT_TRUE(imagesMatch(kept, pixmap.toImage().convertToFormat(kept.format()), 4, 0.0, name))
            << name.toStdString();
    }
}

TEST(MapOverlayPainters, TheFactoryMakesTheMapPainterOfItsInputs) {
    const MapBasemapPtr basemap = generatedBasemap(1, 1);
    const TelemetryTrackPoints track = loopTrack(kZoom, kMidX, kMidY, 10.0, 3);
    const auto settings = settingsWith({});
    const std::unique_ptr<CanvasPainter> made = mapOverlayPainters().makeMapOverlayPainter(basemap, track, nullptr, settings);
    const auto* painter = dynamic_cast<const MapOverlayPainter*>(made.get());
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(painter->basemap(), basemap);
    EXPECT_EQ(painter->trackPoints(), track);
    EXPECT_EQ(painter->settings(), settings);
}
