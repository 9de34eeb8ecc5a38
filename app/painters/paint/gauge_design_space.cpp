/*
 * Draws the shared parts of round gauges in a fixed square design space and replays their
 * unchanging parts from recorded pictures. paintInDesignSpace fits the square into the given size;
 * paintGaugeLayers derives the geometry, replays the static layer from a shared cache and draws
 * the moving layer over it. The face, the hub, the readout box and the kept marks have caches of
 * their own, separate from that shared one. Cached pictures are found by text keys, and a hit
 * replays the picture without running the drawing code again, so whatever changes the drawing has
 * to change the key.
 */
#include "painters/paint/gauge_design_space.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPaintDevice>
#include <QPainterPath>
#include <QRadialGradient>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/path_coverage_fill.h"
#include "core/canonical_number.h"
#include "core/clamp.h"
#include "core/number_format.h"

namespace orvelle {

namespace {

constexpr double kDegreesToRadians = std::numbers::pi / 180.0;

QRectF circleRect(const QPointF& centre, double radius) {
    return QRectF(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius);
}

}  // namespace

// Angle 0 points right and, as y grows downwards, positive angles turn clockwise: with the centre
// at (100, 100), angle 90 and distance 50 give (100, 150), straight below.
QPointF GaugeGeometry::pointAt(double angleDeg, double distance) const {
    const double radians = angleDeg * kDegreesToRadians;
    return QPointF(centre.x() + distance * std::cos(radians), centre.y() + distance * std::sin(radians));
}

std::optional<GaugeGeometry> gaugeGeometryFor(const QSizeF& size) {
    // Half the shorter side less a margin of 4: a size of 200 by 300 gives a bezel radius of 96, a
    // face radius of 84.48 and the centre (100, 150). A shorter side of 8 or less leaves no radius
    // and yields no geometry.
    const double bezel = std::min(size.width(), size.height()) / 2.0 - 4.0;
    // Width and height are tested on their own because std::min can return the finite side when
    // the other is infinite or NaN, which would leave the bezel looking valid.
    if (!std::isfinite(bezel) || !std::isfinite(size.width()) || !std::isfinite(size.height()) || !(bezel > 0.0)) {
        return std::nullopt;
    }
    return GaugeGeometry{QPointF(size.width() / 2.0, size.height() / 2.0), bezel, 0.88 * bezel};
}

void paintInDesignSpace(Canvas& canvas, const QSizeF& size,
                        const std::function<void(Canvas&, const QSizeF&)>& designPainter) {
    const double side = std::min(size.width(), size.height());
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || !(side > 0.0)) {
        return;
    }
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The shift comes before the scale, so it is measured in the caller's units: 400 by 300 has a
    // side of 300 and moves the square 50 to the right and 0 down. In the other order the shift
    // would be scaled too.
    painter.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
    painter.scale(side / kGaugeDesignSide, side / kGaugeDesignSide);
    designPainter(canvas, QSizeF(kGaugeDesignSide, kGaugeDesignSide));
    canvas.restore();
}

std::string gaugeKeyNumber(double value, int decimals) {
    // From 1e21 up, fixed notation would need at least 22 digits before the point, so the key
    // takes the canonical text instead. Infinities and NaN skip this branch and go to formatFixed.
    if (std::isfinite(value) && std::fabs(value) >= 1e21) {
        return canonicalDoubleText(value);
    }
    return formatFixed(value, decimals);
}

// Joins the kind, the size rounded to whole units and the parts with bars: "face", 192.4 by 200
// and the parts "a" and "b" give "face|192|200|a|b". Sizes that differ only in their fraction look
// the same here, so a caller to whom the fraction matters passes it as a part.
std::string gaugeLayerKey(const std::string& kind, const QSizeF& size, const std::vector<std::string>& parts) {
    std::string key = kind;
    key += '|';
    key += std::to_string(saturatingInt64(std::round(size.width())));
    key += '|';
    key += std::to_string(saturatingInt64(std::round(size.height())));
    for (const std::string& part : parts) {
        key += '|';
        key += part;
    }
    return key;
}

// A limit of 0 is raised to 1, so the entry evicted after an insert is never the one just added.
GaugeStaticLayerCache::GaugeStaticLayerCache(size_t limit) : limit_(std::max<size_t>(limit, 1)) {}

// Keeps the most recently used pictures. order_ runs from the longest unused entry to the latest,
// and byKey_ holds iterators into it, so both must change together under the mutex. With a limit
// of 2, adding A and B, asking for A again and then adding C evicts B.
CanvasPicture::Ptr GaugeStaticLayerCache::getOrRecord(const std::string& key,
                                                      const std::function<CanvasPicture::Ptr()>& record) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = byKey_.find(key); found != byKey_.end()) {
            // Moves the entry to the recent end by relinking its node, which keeps the iterator
            // stored in byKey_ valid.
            order_.splice(order_.end(), order_, found->second);
            return found->second->picture;
        }
    }
    // Recording takes milliseconds: other threads keep reading meanwhile. Two threads missing the
    // same key both record; the first to insert wins and the other's picture is dropped.
    CanvasPicture::Ptr picture = record();
    // Declared ahead of the lock guard because locals are destroyed in reverse order: the mutex is
    // released first and the picture after it, so freeing a picture does not hold up other
    // threads.
    CanvasPicture::Ptr evicted;  // released after the lock
    std::lock_guard lock(mutex_);
    if (auto found = byKey_.find(key); found != byKey_.end()) {
        order_.splice(order_.end(), order_, found->second);
        return found->second->picture;
    }
    order_.push_back(Entry{key, picture});
    byKey_.emplace(key, std::prev(order_.end()));
    if (order_.size() > limit_) {
        // The map entry goes first, since its key is read from the front entry that pop_front
        // destroys.
        byKey_.erase(order_.front().key);
        evicted = std::move(order_.front().picture);
        order_.pop_front();
    }
    return picture;
}

// Leaves the order alone, so asking does not protect an entry from eviction. Another thread may
// change the answer as soon as the lock is released.
bool GaugeStaticLayerCache::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return byKey_.count(key) > 0;
}

size_t GaugeStaticLayerCache::size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

// Built on the first call, which C++ makes safe when several threads arrive at once, and shared by
// every caller, so the kinds in the keys must tell different gauges apart.
GaugeStaticLayerCache& gaugeStaticLayerCache() {
    static GaugeStaticLayerCache cache;
    return cache;
}

CanvasPicture::Ptr recordGaugeLayer(const QSizeF& size, const std::function<void(Canvas&)>& draw) {
    return recordPicture(QRectF(QPointF(0, 0), size), [&](Canvas& canvas) {
        canvas.painter().setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                        QPainter::SmoothPixmapTransform);
        draw(canvas);
    });
}

// Intersects with the clip already in force rather than replacing it, so nothing appears outside
// an outer clip. The restore brings back the earlier clip and also undoes painter state that draw
// leaves changed.
void clipToGauge(Canvas& canvas, const GaugeGeometry& geometry, const std::function<void()>& draw) {
    canvas.save();
    QPainterPath circle;
    circle.addEllipse(geometry.centre, geometry.bezelRadius, geometry.bezelRadius);
    canvas.painter().setRenderHint(QPainter::Antialiasing);
    canvas.painter().setClipPath(circle, Qt::IntersectClip);
    draw();
    canvas.restore();
}

// Draws nothing when the size gives no geometry. Without a staticKey the static layer is skipped
// altogether and drawStatic is not called. With one, the key must cover the design size and all
// that drawStatic depends on, or a hit would show an outdated layer.
void paintGaugeLayers(Canvas& canvas, const QSizeF& designSize, const std::optional<std::string>& staticKey,
                      const std::function<void(Canvas&, const GaugeGeometry&)>& drawStatic,
                      const std::function<void(Canvas&, const GaugeGeometry&)>& drawDynamic,
                      GaugeDynamicReach reach) {
    const std::optional<GaugeGeometry> geometry = gaugeGeometryFor(designSize);
    if (!geometry) {
        return;
    }
    if (staticKey) {
        const CanvasPicture::Ptr picture = gaugeStaticLayerCache().getOrRecord(*staticKey, [&] {
            return recordGaugeLayer(designSize, [&](Canvas& recording) {
                clipToGauge(recording, *geometry, [&] { drawStatic(recording, *geometry); });
            });
        });
        picture->draw(canvas);
    }
    // With withinFace the caller vouches that the moving ink stays inside the gauge, and the
    // circular clip is left out: ink past the bezel would show. The save and restore still keep
    // the painter's state from leaking.
    if (reach == GaugeDynamicReach::withinFace) {
        canvas.save();
        canvas.painter().setRenderHint(QPainter::Antialiasing);
        drawDynamic(canvas, *geometry);
        canvas.restore();
        return;
    }
    clipToGauge(canvas, *geometry, [&] { drawDynamic(canvas, *geometry); });
}

bool fillGaugeShapeOnImage(QPainter& painter, const QPainterPath& path, ArgbColor color) {
    return fillColourOnImage(painter, path, color);
}

// The face disc lies on top of a full bezel disc, not inside a ring. At full opacity only the
// outer edge of the gradient stays visible, and at lower opacities the bezel's shading shows
// through the face.
void paintGaugeFace(Canvas& canvas, const GaugeGeometry& geometry, double opacity) {
    const double alpha = clampDouble(opacity, 0.0, 1.0);
    QPainter& painter = canvas.painter();
    painter.save();
    painter.setPen(Qt::NoPen);
    QRadialGradient bezel(geometry.centre, geometry.bezelRadius);
    bezel.setColorAt(0.0, toQColor(colorWithOpacity(0xFF2A2A2Au, alpha)));
    bezel.setColorAt(0.5, toQColor(colorWithOpacity(0xFF1A1A1Au, alpha)));
    bezel.setColorAt(1.0, toQColor(colorWithOpacity(0xFF0D0D0Du, alpha)));
    bezel.setSpread(QGradient::PadSpread);
    painter.setBrush(bezel);
    painter.drawEllipse(circleRect(geometry.centre, geometry.bezelRadius));
    painter.setBrush(toQColor(colorWithOpacity(0xFF0A0A0Au, alpha)));
    painter.drawEllipse(circleRect(geometry.centre, geometry.faceRadius));
    painter.restore();
}

// The key uses the clamped opacity, so 1.2 and 1.0 share one picture. It leaves out the face
// radius, relying on gaugeGeometryFor, which ties that radius to the bezel's at 0.88.
void paintCachedGaugeFace(Canvas& canvas, const GaugeGeometry& geometry, double opacity, GaugeDynamicReach reach) {
    // A handful of opacities at a time at most; a few design sizes in tests.
    static GaugeStaticLayerCache faces(8);
    const QRectF bounds = circleRect(geometry.centre, geometry.bezelRadius);
    const std::string key =
        gaugeLayerKey(reach == GaugeDynamicReach::withinFace ? "faceInBezel" : "face", QSizeF(bounds.right(), bounds.bottom()),
                      {gaugeKeyNumber(geometry.centre.x(), 3), gaugeKeyNumber(geometry.centre.y(), 3),
                       gaugeKeyNumber(geometry.bezelRadius, 3), gaugeKeyNumber(clampDouble(opacity, 0.0, 1.0), 6)});
    const CanvasPicture::Ptr picture = faces.getOrRecord(key, [&] {
        return recordPicture(bounds, [&](Canvas& recording) {
            recording.painter().setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            // The clip is recorded into the picture here, as paintGaugeLayers sets none for this
            // reach. The two variants have separate kinds in the key because their recordings
            // differ.
            if (reach == GaugeDynamicReach::withinFace) {
                clipToGauge(recording, geometry, [&] { paintGaugeFace(recording, geometry, opacity); });
            } else {
                paintGaugeFace(recording, geometry, opacity);
            }
        });
    });
    picture->draw(canvas);
}

namespace {

// `draw`, all of whose ink lies in `bounds`, through the picture of `cache` under `key` (recorded
// on a miss), which an image gets from its raster: a blit of the box rather than its strokes.
// Elsewhere (a recording, a widget) it is drawn as it is.
void paintThroughKeptPicture(Canvas& canvas, GaugeStaticLayerCache& cache, const std::string& key,
                             const QRectF& bounds, const std::function<void(Canvas&)>& draw) {
    QPaintDevice* device = canvas.painter().device();
    // A painter that is not active has no device; that case is drawn directly as well.
    if (device == nullptr || device->devType() != QInternal::Image) {
        draw(canvas);
        return;
    }
    const CanvasPicture::Ptr picture = cache.getOrRecord(key, [&] {
        return recordPicture(bounds, [&](Canvas& recording) {
            recording.painter().setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            draw(recording);
        });
    });
    picture->draw(canvas);
}

}  // namespace

// The key holds the kind, the geometry and the bounds but nothing of what draw does, so marks that
// differ in colour or shape need different kinds. The bounds must enclose all the ink, pen widths
// included.
void paintKeptGaugeMarks(Canvas& canvas, const GaugeGeometry& geometry, const std::string& kind, const QRectF& bounds,
                         const std::function<void(Canvas&, const GaugeGeometry&)>& draw) {
    // A few kinds of marks at a handful of design geometries (one in the program, a few in tests).
    static GaugeStaticLayerCache marks(16);
    const std::string key = gaugeLayerKey(
        kind, bounds.size(),
        {gaugeKeyNumber(geometry.centre.x(), 3), gaugeKeyNumber(geometry.centre.y(), 3),
         gaugeKeyNumber(geometry.bezelRadius, 3), gaugeKeyNumber(geometry.faceRadius, 3), gaugeKeyNumber(bounds.left(), 3),
         gaugeKeyNumber(bounds.top(), 3)});
    paintThroughKeptPicture(canvas, marks, key, bounds, [&](Canvas& target) { draw(target, geometry); });
}

// Moves the origin to the pivot and turns the axes, so the needle is always built along positive x
// and angle 0 points right, as in pointAt. Length 80, tail 15 and width 6 give a tip at (80, 0),
// the widest part of 6 across the pivot and a blunt tail 4 wide at x = -15.
void paintGaugeNeedle(Canvas& canvas, const QPointF& centre, double angleDeg, double length, double tail,
                      double width) {
    QPainter& painter = canvas.painter();
    painter.save();
    painter.translate(centre);
    painter.rotate(angleDeg);
    QPainterPath outline;
    outline.moveTo(0.0, -width / 2.0);
    outline.lineTo(length, 0.0);
    outline.lineTo(0.0, width / 2.0);
    outline.lineTo(-tail, width / 3.0);
    outline.lineTo(-tail, -width / 3.0);
    outline.closeSubpath();
    painter.setPen(QPen(toQColor(kGaugeNeedleEdgeColor), 1.0));
    painter.setBrush(toQColor(kGaugeNeedleColor));
    painter.drawPath(outline);
    painter.setPen(QPen(toQColor(kGaugeNeedleEdgeColor), 1.5, Qt::SolidLine, Qt::FlatCap));
    // The centre line runs from half the tail to 85 % of the length, here -7.5 to 68 for a tail of
    // 15 and a length of 80, and so ends before the outline narrows to its tip.
    painter.drawLine(QPointF(-tail / 2.0, 0.0), QPointF(0.85 * length, 0.0));
    painter.restore();
}

void paintGaugeHub(Canvas& canvas, const QPointF& centre, double radius) {
    // The same over the needles on every paint: laid from a raster kept per place and size (its
    // shading and rim blended there, a level or two apart from their blend on the needles at most).
    static GaugeStaticLayerCache hubs(16);
    const std::string key = gaugeLayerKey(
        "hub", QSizeF(2.0 * radius, 2.0 * radius), {gaugeKeyNumber(centre.x(), 3), gaugeKeyNumber(centre.y(), 3)});
    // The box reaches 2 past the radius because the rim's pen is centred on the circle and puts
    // half its width outside, with smoothed edge pixels beyond that.
    paintThroughKeptPicture(canvas, hubs, key, circleRect(centre, radius + 2.0), [&](Canvas& target) {
        QPainter& painter = target.painter();
        painter.save();
        QRadialGradient fill(centre, radius);
        fill.setColorAt(0.0, toQColor(0xFF3A3A3Au));
        fill.setColorAt(0.7, toQColor(0xFF1A1A1Au));
        fill.setColorAt(1.0, toQColor(0xFF0A0A0Au));
        painter.setBrush(fill);
        painter.setPen(QPen(toQColor(0xFF4A4A4Au), 1.0));
        painter.drawEllipse(circleRect(centre, radius));
        painter.restore();
    });
}

void paintReadoutBox(Canvas& canvas, ArgbColor textColor, const QRectF& rect, const QString& text, double fontSize) {
    // The box is the same on every paint of a gauge, its digits are not: it is laid from a raster
    // kept per place and size (its fill and rim blended there, a level apart from their blend on the
    // dial at most), reaching a pixel past its rim.
    static GaugeStaticLayerCache boxes(16);
    const std::string key =
        gaugeLayerKey("readoutBox", rect.size(), {gaugeKeyNumber(rect.left(), 3), gaugeKeyNumber(rect.top(), 3)});
    paintThroughKeptPicture(canvas, boxes, key, rect.adjusted(-2.0, -2.0, 2.0, 2.0), [&](Canvas& target) {
        QPainter& painter = target.painter();
        painter.save();
        painter.setBrush(toQColor(0xFF0D0D0Du));
        painter.setPen(QPen(toQColor(0xFF333333u), 1.5));
        painter.drawRoundedRect(rect, 4.0, 4.0);
        painter.restore();
    });
    // The text is drawn anew on each call, over the kept box, which is why its colour, content and
    // font size are absent from the key.
    paintCenteredText(canvas, rect.center() + QPointF(0.0, 1.0), textColor, 800, text, fontSize,
                      QStringLiteral("Courier"));
}

// The position is the middle of the text, not its baseline or corner: a layout 40 wide and 12 high
// at (100, 50) is drawn from (80, 44). The layout has to exist first, as its measured size sets
// that corner.
void paintCenteredText(Canvas& canvas, const QPointF& position, ArgbColor color, int weight, const QString& text,
                       double fontSize, const QString& fontFamily) {
    CanvasTextStyle style;
    style.family = fontFamily;
    style.color = color;
    style.fontSize = fontSize;
    style.fontWeight = weight;
    style.height = 1.0;
    TextLayoutOptions options;
    options.align = TextAlign::center;
    const auto layout = cachedTextLayout(text, style, options);
    layout->draw(canvas.painter(),
                 QPointF(position.x() - layout->width() / 2.0, position.y() - layout->height() / 2.0));
}

// Both distances are measured from the gauge's centre. The flat cap ends the line exactly at them,
// where a square or round cap would add half the width at each end. The pen stays set on the
// painter afterwards.
void paintGaugeRadialLine(Canvas& canvas, const GaugeGeometry& geometry, double angleDeg, double from, double to,
                          ArgbColor color, double width) {
    QPainter& painter = canvas.painter();
    painter.setPen(QPen(toQColor(color), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(geometry.pointAt(angleDeg, from), geometry.pointAt(angleDeg, to));
}

// Draws neighbouring lines of equal width in one call and keeps the given order: widths 1, 1, 2, 1
// make three calls with two, one and one lines. Sorting the input by width therefore saves calls.
// An empty list draws nothing and leaves the pen as it was.
void paintGaugeLines(Canvas& canvas, const std::vector<GaugeLine>& lines, ArgbColor color) {
    QPainter& painter = canvas.painter();
    std::vector<QLineF> run;
    for (size_t i = 0; i < lines.size(); ++i) {
        run.push_back(lines[i].line);
        // The test for the last line comes first, so the look ahead at the next width never reads
        // past the end.
        if (i + 1 == lines.size() || lines[i + 1].width != lines[i].width) {
            painter.setPen(QPen(toQColor(color), lines[i].width, Qt::SolidLine, Qt::FlatCap));
            painter.drawLines(run.data(), static_cast<int>(run.size()));
            run.clear();
        }
    }
}

QString gaugeReadoutInteger(double value) {
    if (!std::isfinite(value)) {
        return QString::fromLatin1(kGaugeReadoutDashes);
    }
    // Halves round away from zero, so 2.5 reads 3 and -2.5 reads -3. Going through an integer
    // drops the sign of a negative zero, so -0.4 reads 0 rather than -0.
    return QString::number(static_cast<qlonglong>(saturatingInt64(std::round(value))));
}

}  // namespace orvelle
