/*
 * Builds map test data: a drawn basemap picture with its tile list, and tracks whose points are
 * placed in world pixels. The Mercator helpers turn those pixels into latitude and longitude, so a
 * track and a basemap made for the same zoom share one pixel grid. The loop makes its points
 * through the single-point builder.
 */
#include "map/map_painter_fixtures.h"

#include <QPainter>

#include <cmath>
#include <numbers>

#include "core/shared_list.h"
#include "map/map_tile_fixtures.h"
#include "map/model/map_mercator.h"

namespace orvelle::testing {

MapBasemapPtr generatedBasemap(int columns, int rows, int zoom, int firstX, int firstY, int tilePx) {
    // A new QImage has undefined pixels; the tile squares cover the whole image, so no clearing is
    // needed.
    QImage image(columns * tilePx, rows * tilePx, QImage::Format_RGBA8888_Premultiplied);
    std::vector<MapTileCoord> tiles;
    QPainter painter(&image);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRect square(column * tilePx, row * tilePx, tilePx, tilePx);
            const QColor color = tileColorFor(firstX + column, firstY + row);
            painter.fillRect(square, color);
            painter.setPen(QPen(color.darker(160), 6));
            painter.drawLine(square.topLeft(), square.bottomRight());
            painter.drawLine(square.topRight(), square.bottomLeft());
            tiles.push_back(MapTileCoord{QStringLiteral("streets"), zoom, firstX + column, firstY + row, 1});
        }
    }
    // The painter has to let go of the image before it is moved into the basemap.
    painter.end();
    return std::make_shared<const MapBasemap>(std::move(image), std::move(tiles), zoom, firstX * kMapTileWorldPixels,
                                              firstY * kMapTileWorldPixels, tilePx / kMapTileWorldPixels);
}

TelemetryTrackPoint pointAtWorld(int zoom, double x, double y, double speedNorm, double eastMetres,
                                 double northMetres, double ctsMs) {
    TelemetryTrackPoint point;
    point.ctsMs = ctsMs;
    point.latitudeDeg = mercatorLatitude(zoom, y);
    point.longitudeDeg = mercatorLongitude(zoom, x);
    point.speedNorm = speedNorm;
    point.xMeters = eastMetres;
    point.yMeters = northMetres;
    return point;
}

TelemetryTrackPoints loopTrack(int zoom, double cx, double cy, double radius, int count) {
    std::vector<TelemetryTrackPoint> points;
    for (int i = 0; i < count; ++i) {
        // Both ends are included, so the last point lands on the first: five points give 0, 90,
        // 180, 270 and 360 degrees. The max keeps a count of 1 from dividing by zero.
        const double t = static_cast<double>(i) / std::max(1, count - 1);
        const double angle = 2.0 * std::numbers::pi * t;
        const double dx = radius * std::cos(angle) * (1.0 + 0.3 * std::sin(3.0 * angle));
        const double dy = radius * std::sin(angle);
        // World y grows southwards, so north is -dy. Speed goes from 0 at the start to 1 half way
        // round.
        points.push_back(pointAtWorld(zoom, cx + dx, cy + dy, 0.5 - 0.5 * std::cos(angle), dx, -dy, i * 1000.0));
    }
    return makeSharedList(std::move(points));
}

}  // namespace orvelle::testing
