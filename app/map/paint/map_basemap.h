#pragma once

#include <QImage>
#include <QPointF>

#include <vector>

#include "map/model/map_tile_coord.h"
#include "map/paint/map_overlay_painter_factory.h"

namespace orvelle {

// One raster stitched from map tiles, immutable once built and shared by every drawing that
// leases it (from any thread). `zoom` is the zoom actually composed (it may be lower than the
// request's), `originX`/`originY` the world pixels of the image's top-left corner at that zoom,
// `scale` image pixels per world pixel (the tile width over 256).
class MapBasemap {
public:
    MapBasemap(QImage image, std::vector<MapTileCoord> tiles, int zoom, double originX, double originY, double scale)
        : image_(std::move(image)), tiles_(std::move(tiles)), zoom_(zoom), originX_(originX), originY_(originY),
          scale_(scale) {}

    const QImage& image() const { return image_; }
    // The tiles that are in the image, in grid order.
    const std::vector<MapTileCoord>& tiles() const { return tiles_; }
    int zoom() const { return zoom_; }
    double originX() const { return originX_; }
    double originY() const { return originY_; }
    double scale() const { return scale_; }

    // Where a place lies in the image, in image pixels.
    QPointF toImagePixels(double latitude, double longitude) const;

    // width * height * 4: what the image counts against the memory limit.
    int64_t imageBytes() const;

private:
    QImage image_;
    std::vector<MapTileCoord> tiles_;
    int zoom_;
    double originX_;
    double originY_;
    double scale_;
};

}  // namespace orvelle
