// The tile check before decoding, on outside bytes: a tile is decoded only when its header
// declares a square of at most 1024 pixels, and then only into that size; stitched beside a
// second copy of itself the basemap is one or two such squares wide.
#include <cstdlib>

#include "fuzz_support.h"
#include "map/paint/compose_basemap.h"
#include "map/paint/map_tile_image.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<int> side = mapTileHeaderSide(bytes);
    if (!side) {
        return 0;
    }
    if (*side < 1 || *side > kMaxMapTileSide) {
        std::abort();
    }
    const QImage image = decodeMapTile(bytes, *side);
    if (!image.isNull() && (image.width() != *side || image.height() != *side)) {
        std::abort();
    }
    MapBasemapRequest request;
    request.styleId = QStringLiteral("streets");
    request.zoom = 3;
    request.right = 512;
    request.bottom = 256;
    const MapBasemapPtr basemap = stitchBasemap(request, {bytes, bytes});
    if (basemap && (basemap->image().width() != 2 * *side || basemap->image().height() != *side)) {
        std::abort();
    }
    return 0;
}
