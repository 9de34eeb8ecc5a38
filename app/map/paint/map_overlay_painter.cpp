#include "map/paint/map_overlay_painter.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_style.h"
#include "core/clamp.h"
#include "core/shared_list.h"
#include "map/paint/kept_trail_section.h"
#include "map/paint/scaled_basemap_cache.h"
#include "painters/paint/list_raster_cache.h"

namespace orvelle {

double mapOverlayUnit(double shortestSide) {
    return clampDouble(shortestSide / 240.0, 0.6, 4.0);
}

namespace {

const MapOverlaySettings::Ptr& defaultMapSettings() {
    static const MapOverlaySettings::Ptr settings = std::make_shared<const MapOverlaySettings>();
    return settings;
}

const TelemetrySnapshot::Ptr& emptyMapSnapshot() {
    static const TelemetrySnapshot::Ptr snapshot = std::make_shared<const TelemetrySnapshot>();
    return snapshot;
}

bool isFinitePoint(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

QColor withAlpha(ArgbColor color, double alpha) {
    return toQColor(colorWithOpacity(color, alpha));
}

QFont mapLabelFont(double size, int weight) {
    CanvasTextStyle style;
    style.fontSize = size;
    style.fontWeight = weight;
    return canvasFont(style);
}

QRectF shapeBox(double w, double h, MapOverlayShape shape) {
    if (shape != MapOverlayShape::circle) {
        return QRectF(0.0, 0.0, w, h);
    }
    const double s = std::min(w, h);
    return QRectF((w - s) / 2.0, (h - s) / 2.0, s, s);
}

// The clip of step one; the border of the last step follows the same outline.
QPainterPath shapeOutline(double w, double h, MapOverlayShape shape) {
    const double s = std::min(w, h);
    QPainterPath outline;
    switch (shape) {
        case MapOverlayShape::rectangle:
            outline.addRect(QRectF(0.0, 0.0, w, h));
            break;
        case MapOverlayShape::rounded:
            outline.addRoundedRect(QRectF(0.0, 0.0, w, h), 0.08 * s, 0.08 * s);
            break;
        case MapOverlayShape::circle:
            outline.addEllipse(shapeBox(w, h, shape));
            break;
    }
    return outline;
}

// The trail's transform from world pixels onto a copied section's own pixels, as it is stroked
// over the frame (centred in the w x h box at b device pixels per world pixel) where the raster
// engine lands the copy: an untransformed image goes to the rounded device position, the part
// below a pixel stays in the transform, so the stroke covers the same pixels. None where a kept
// section would land elsewhere than the section's copy from the whole picture (a place just
// halfway between two pixels, which the engine rounds from the source's corner).
std::optional<QTransform> trailOnSection(const QTransform& device, const QRect& section, double w, double h, double b,
                                         const QPointF& centre) {
    const int x = qRound(device.dx());
    const int y = qRound(device.dy());
    if (qRound(device.dx() - section.x()) + section.x() != x || qRound(device.dy() - section.y()) + section.y() != y) {
        return std::nullopt;
    }
    QTransform trail = QTransform::fromTranslate(device.dx() - x, device.dy() - y);
    trail.translate(w / 2.0, h / 2.0);
    trail.scale(b, b);
    trail.translate(-centre.x(), -centre.y());
    return trail;
}

ListRasterCache& borderRasters() {
    static ListRasterCache rasters(8);
    return rasters;
}

struct AttributionMetrics {
    double width = 0.0;
    double ascent = 0.0;
    double descent = 0.0;
};

// The attribution's extent in its font, measured once per font on each painting thread (shaping
// the line for its advance costs more than drawing it; fonts belong to the thread that resolved them).
const AttributionMetrics& attributionMetrics(const QFont& font, const QString& text) {
    struct Measured {
        QFont font;
        QString text;
        AttributionMetrics metrics;
    };
    thread_local std::vector<Measured> measured;
    for (const Measured& known : measured) {
        if (known.font == font && known.text == text) {
            return known.metrics;
        }
    }
    if (measured.size() >= 16) {
        measured.clear();
    }
    const QFontMetricsF metrics(font);
    measured.push_back({font, text, {metrics.horizontalAdvance(text), metrics.ascent(), metrics.descent()}});
    return measured.back().metrics;
}

}  // namespace

MapOverlayPainter::MapOverlayPainter(MapBasemapPtr basemap, TelemetryTrackPoints trackPoints,
                                     TelemetrySnapshot::Ptr snapshot, MapOverlaySettings::Ptr settings)
    : basemap_(std::move(basemap)),
      trackPoints_(trackPoints ? std::move(trackPoints) : emptySharedList<TelemetryTrackPoint>()),
      snapshot_(snapshot ? std::move(snapshot) : emptyMapSnapshot()),
      settings_(settings ? std::move(settings) : defaultMapSettings()) {}

double MapOverlayPainter::opacity() const {
    const double o = settings_->layerOpacity();
    return std::isfinite(o) ? clampDouble(o, 0.0, 1.0) : 1.0;
}

void MapOverlayPainter::paint(Canvas& canvas, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0.0) || !(h > 0.0)) {
        return;
    }
    const double s = std::min(w, h);
    const double unit = mapOverlayUnit(s);
    const MapOverlayShape shape = settings_->shape();

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (shape == MapOverlayShape::rectangle) {
        painter.setClipRect(QRectF(0.0, 0.0, w, h), Qt::IntersectClip);
    } else {
        painter.setClipPath(shapeOutline(w, h, shape), Qt::IntersectClip);
    }
    if (!basemap_ || trackPoints_->size() < 2) {
        paintGridFallback(painter, w, h, !basemap_);
    } else if (!paintBasemapView(painter, w, h)) {
        paintGridFallback(painter, w, h, true);
    }
    if (basemap_) {
        paintAttribution(painter, w, h, unit);
        if (settings_->showNorthArrow()) {
            paintNorthArrow(painter, w, unit);
        }
    }
    canvas.restore();

    // After the restore: the border lies on the clip's edge and must not be cut by it.
    canvas.save();
    QPainter& border = canvas.painter();
    border.setRenderHint(QPainter::Antialiasing);
    const auto stroke = [&](QPainter& onto) {
        onto.setBrush(Qt::NoBrush);
        onto.setPen(QPen(withAlpha(0xFFFFFFFFu, 0.85), 2.0 * unit));
        switch (shape) {
            case MapOverlayShape::circle:
                onto.drawEllipse(QPointF(w / 2.0, h / 2.0), s / 2.0 - unit, s / 2.0 - unit);
                break;
            case MapOverlayShape::rounded:
                onto.drawPath(shapeOutline(w, h, shape));
                break;
            case MapOverlayShape::rectangle:
                onto.drawRect(QRectF(0.0, 0.0, w, h));
                break;
        }
    };
    // The same stroke on every frame of a size: on the frames of the preview and the export it is
    // laid from a raster kept per size, shape and place within a pixel (one layer over what lies
    // under it, so the same pixels), reaching past the box by the pen's outer half and a pixel.
    const double reach = unit + 1.0;
    border.translate(-reach, -reach);
    const bool laid = borderRasters().drawThroughRaster(
        border, QSizeF(w + 2.0 * reach, h + 2.0 * reach), {}, std::to_string(static_cast<int>(shape)),
        [&](QPainter& raster) {
            raster.translate(reach, reach);
            stroke(raster);
        });
    border.translate(reach, reach);
    if (!laid) {
        stroke(border);
    }
    canvas.restore();
}

void MapOverlayPainter::paintGridFallback(QPainter& painter, double w, double h, bool basemapMissing) const {
    const double s = std::min(w, h);
    painter.fillRect(QRectF(0.0, 0.0, w, h), toQColor(kMapFallbackBackground));
    const double g = std::max(16.0, s / 6.0);
    painter.setPen(QPen(withAlpha(0xFFFFFFFFu, 0.06), 1.0));
    for (double x = 0.0; x < w; x += g) {
        painter.drawLine(QPointF(x, 0.0), QPointF(x, h));
    }
    for (double y = 0.0; y < h; y += g) {
        painter.drawLine(QPointF(0.0, y), QPointF(w, y));
    }
    if (trackPoints_->size() >= 2) {
        paintLocalTrack(painter, w, h);
        return;
    }
    const QString label = QString::fromUtf8(basemapMissing ? kMapNoBasemapLabel : kMapNoRouteLabel);
    const QFont font = mapLabelFont(12.0 * mapOverlayUnit(s), 600);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(withAlpha(0xFFFFFFFFu, 0.55));
    const double textWidth = metrics.horizontalAdvance(label);
    const double textHeight = metrics.ascent() + metrics.descent();
    painter.drawText(QPointF((w - textWidth) / 2.0, (h - textHeight) / 2.0 + metrics.ascent()), label);
}

void MapOverlayPainter::paintLocalTrack(QPainter& painter, double w, double h) const {
    const double unit = mapOverlayUnit(std::min(w, h));
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const TelemetryTrackPoint& point : *trackPoints_) {
        if (isFinitePoint(point.xMeters, point.yMeters)) {
            minX = std::min(minX, point.xMeters);
            maxX = std::max(maxX, point.xMeters);
            minY = std::min(minY, point.yMeters);
            maxY = std::max(maxY, point.yMeters);
        }
    }
    if (!(minX <= maxX)) {
        return;  // no finite local position
    }
    double spanX = maxX - minX;
    double spanY = maxY - minY;
    if (std::fabs(spanX) < 0.01) {
        spanX = 1.0;
    }
    if (std::fabs(spanY) < 0.01) {
        spanY = 1.0;
    }
    const double pad = 14.0 * unit;
    const auto mapped = [&](double x, double y) {
        return QPointF((x - minX) / spanX * (w - 2.0 * pad) + pad, (1.0 - (y - minY) / spanY) * (h - 2.0 * pad) + pad);
    };
    if (settings_->showTrail()) {
        const double o = opacity();
        const bool solid = settings_->trailColorMode() == MapTrailColorMode::solid;
        QPen pen(Qt::black, 4.0 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const TelemetryTrackPoint* previous = nullptr;
        for (const TelemetryTrackPoint& point : *trackPoints_) {
            if (!isFinitePoint(point.xMeters, point.yMeters)) {
                continue;
            }
            if (previous) {
                const ArgbColor color = solid ? settings_->trailColor()
                                              : lerpColor(kMapTrailSlowColor, kMapTrailFastColor,
                                                          mapTrailSpeedFraction(previous->speedNorm));
                pen.setColor(withAlpha(color, o));
                painter.setPen(pen);
                painter.drawLine(mapped(previous->xMeters, previous->yMeters), mapped(point.xMeters, point.yMeters));
            }
            previous = &point;
        }
    }
    const double markerX = std::isfinite(snapshot_->trackX) ? snapshot_->trackX : 0.0;
    const double markerY = std::isfinite(snapshot_->trackY) ? snapshot_->trackY : 0.0;
    paintMarker(painter, mapped(markerX, markerY), unit);
}

bool MapOverlayPainter::paintBasemapView(QPainter& painter, double w, double h) const {
    const MapBasemap& basemap = *basemap_;
    const double a = basemap.scale();
    const MapTrailGeometryPtr geometry = trailGeometryFor(basemap_, trackPoints_, *settings_);
    const TelemetryTrackPoint& last = trackPoints_->back();
    const double latitude = snapshot_->latitudeDeg.value_or(last.latitudeDeg);
    const double longitude = snapshot_->longitudeDeg.value_or(last.longitudeDeg);

    QPointF centre;
    double b = 0.0;
    if (settings_->mode() == MapViewMode::follow) {
        centre = basemap.toImagePixels(latitude, longitude) / a;
        b = w / 512.0;
    } else {
        if (!geometry || !geometry->hasBounds()) {
            return false;
        }
        const double padX = std::max(6.0, 0.08 * (geometry->maxX - geometry->minX));
        const double padY = std::max(6.0, 0.08 * (geometry->maxY - geometry->minY));
        const double spanX = std::max(1.0, geometry->maxX - geometry->minX + 2.0 * padX);
        const double spanY = std::max(1.0, geometry->maxY - geometry->minY + 2.0 * padY);
        centre = QPointF((geometry->minX + geometry->maxX) / 2.0, (geometry->minY + geometry->maxY) / 2.0);
        b = std::min(w / spanX, h / spanY);
    }
    const double left = (centre.x() - w / (2.0 * b)) * a;
    const double top = (centre.y() - h / (2.0 * b)) * a;
    const double right = left + w / b * a;
    const double bottom = top + h / b * a;
    const QImage& image = basemap.image();
    const bool finite = std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
    if (!finite || !(right > left) || !(bottom > top) || left < 0.0 || top < 0.0 || right > image.width() ||
        bottom > image.height()) {
        return false;
    }

    const double o = opacity();
    const double unit = mapOverlayUnit(std::min(w, h));
    const double outlineWidth = 6.0 * unit / b;
    const double lineWidth = 4.0 * unit / b;
    const bool trail = settings_->showTrail() && geometry && geometry->hasSegments();
    // A long trail is stroked once per scale and drawn as a picture: both view modes keep b from
    // frame to frame, and only the place it is drawn at moves.
    const MapTrailRasterPtr raster = trail && geometry->fullPath.size() >= kMapTrailRasterMinPoints
                                         ? trailRasterFor(geometry,
                                                          QRectF(0.0, 0.0, image.width() / a, image.height() / a), b,
                                                          outlineWidth, lineWidth, o)
                                         : nullptr;
    // Where the painter draws in plain device pixels (a preview at ratio 1; an export frame, which
    // only moves each overlay to its place, a move the copy below rounds to whole pixels), the
    // basemap is resampled once to this scale, opaque with the trail already on it, and each frame
    // copies its section; else it is scaled here.
    const double factor = b / a;
    const bool opaque = o >= 0.999;
    const ScaledBasemapImage scaled = painter.deviceTransform().type() <= QTransform::TxTranslate
                                          ? scaledBasemapImage(basemap_, factor, opaque ? raster : nullptr, keptImageFormatFor(painter))
                                          : nullptr;
    if (!opaque) {
        painter.setOpacity(o);  // the map becomes translucent; the trail keeps its own alpha
    }
    KeptTrailSection kept;
    if (scaled) {
        // Whole pixels: a plain copy (half a pixel of placement at most), never a resampling.
        const QRect section = QRect(static_cast<int>(std::lround(left * factor)), static_cast<int>(std::lround(top * factor)),
                                    static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))) &
                              scaled->rect();
        // An overview shows the same section and short trail every frame: onto a raster target
        // both come as one picture, stroked once (a recording device keeps its strokes).
        const bool keepSection = opaque && trail && !raster && settings_->mode() != MapViewMode::follow &&
                                 painter.device() != nullptr && painter.device()->devType() == QInternal::Image;
        if (keepSection) {
            if (const auto onSection = trailOnSection(painter.deviceTransform(), section, w, h, b, centre)) {
                kept = keptTrailSection(scaled, section, geometry, *onSection, outlineWidth, lineWidth, o);
            }
        }
        if (kept) {
            painter.drawImage(QPointF(0.0, 0.0), *kept, kept->rect());
        } else {
            painter.drawImage(QPointF(0.0, 0.0), *scaled, section);
        }
    } else {
        painter.drawImage(QRectF(0.0, 0.0, w, h), image, QRectF(left, top, right - left, bottom - top));
    }
    painter.setOpacity(1.0);

    const bool trailInBasemap = scaled && opaque && raster;
    if (trail && !trailInBasemap && !kept) {
        if (raster) {
            painter.drawImage(QPointF((raster->originX - centre.x()) * b + w / 2.0,
                                      (raster->originY - centre.y()) * b + h / 2.0),
                              raster->image);
        } else {
            painter.save();
            painter.translate(w / 2.0, h / 2.0);
            painter.scale(b, b);
            painter.translate(-centre.x(), -centre.y());
            strokeMapTrail(painter, *geometry, outlineWidth, lineWidth, o);
            painter.restore();
        }
    }
    const QPointF position = basemap.toImagePixels(latitude, longitude) / a;
    if (isFinitePoint(position.x(), position.y())) {
        paintMarker(painter, (position - centre) * b + QPointF(w / 2.0, h / 2.0), unit);
    }
    return true;
}

void MapOverlayPainter::paintMarker(QPainter& painter, const QPointF& at, double unit) const {
    const double m = 6.0 * unit;
    painter.save();
    if (settings_->markerHeadingRotate()) {
        const double heading = std::isfinite(snapshot_->headingDeg) ? snapshot_->headingDeg : 0.0;
        painter.translate(at);
        painter.rotate(heading);  // y points down, so a positive angle turns clockwise
        QPainterPath arrow(QPointF(0.0, -1.5 * m));
        arrow.lineTo(m, m);
        arrow.lineTo(0.0, 0.4 * m);
        arrow.lineTo(-m, m);
        arrow.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(0xFF000000u, 0.45));
        painter.drawPath(arrow);
        painter.setBrush(toQColor(kMapMarkerColor));
        painter.drawPath(arrow);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1.4 * unit));
        painter.drawPath(arrow);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(0xFF000000u, 0.4));
        painter.drawEllipse(at, m + 2.0 * unit, m + 2.0 * unit);
        painter.setBrush(toQColor(kMapMarkerColor));
        painter.drawEllipse(at, m, m);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1.6 * unit));
        painter.drawEllipse(at, m, m);
    }
    painter.restore();
}

void MapOverlayPainter::paintAttribution(QPainter& painter, double w, double h, double unit) const {
    const QString text = QString::fromUtf8(kMapAttribution);
    const QFont font = mapLabelFont(8.0 * unit, 500);
    const AttributionMetrics& metrics = attributionMetrics(font, text);
    const double textHeight = metrics.ascent + metrics.descent;
    const double q = 3.0 * unit;
    painter.fillRect(QRectF(QPointF(w - metrics.width - 3.0 * q, h - textHeight - 2.0 * q), QPointF(w - q, h - q / 2.0)),
                     withAlpha(0xFF000000u, 0.4));
    painter.setFont(font);
    painter.setPen(withAlpha(0xFFFFFFFFu, 0.9));
    painter.drawText(QPointF(w - metrics.width - 2.0 * q, h - textHeight - q + metrics.ascent), text);
}

void MapOverlayPainter::paintNorthArrow(QPainter& painter, double w, double unit) const {
    const double cx = w - 14.0 * unit;
    QPainterPath arrow(QPointF(cx, 7.0 * unit));
    arrow.lineTo(cx + 4.0 * unit, 25.0 * unit);
    arrow.lineTo(cx, 19.6 * unit);
    arrow.lineTo(cx - 4.0 * unit, 25.0 * unit);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(0xFFFFFFFFu, 0.9));
    painter.drawPath(arrow);
    const QString letter = QStringLiteral("N");
    const QFont font = mapLabelFont(8.0 * unit, 700);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(cx - metrics.horizontalAdvance(letter) / 2.0, 7.0 * unit - metrics.descent()), letter);
}

bool MapOverlayPainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& old = static_cast<const MapOverlayPainter&>(previous);
    if (basemap_ != old.basemap_ || trackPoints_ != old.trackPoints_ || settings_ != old.settings_) {
        return true;
    }
    const TelemetrySnapshot& now = *snapshot_;
    const TelemetrySnapshot& then = *old.snapshot_;
    // A NaN heading never equals itself, so it always repaints, as it should.
    return now.latitudeDeg != then.latitudeDeg || now.longitudeDeg != then.longitudeDeg ||
           now.headingDeg != then.headingDeg || now.trackX != then.trackX || now.trackY != then.trackY;
}

}  // namespace orvelle
