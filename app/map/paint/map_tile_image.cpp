/*
 * Reads the side that a square tile image declares in its header, and decodes such an image under
 * a memory cap. Both functions go through the same header check, so the same limits on shape and
 * size hold for both.
 */
#include "map/paint/map_tile_image.h"

#include <QBuffer>
#include <QImageReader>

namespace orvelle {

namespace {

// 1024 x 1024 at 16 bits a channel, the widest form a reader may decode into, in MiB.
constexpr int kMapTileAllocationLimitMiB = 8;

std::optional<int> headerSideOf(QImageReader& reader) {
    const QSize size = reader.size();
    if (!size.isValid() || size.width() != size.height() || size.width() < 1 || size.width() > kMaxMapTileSide) {
        return std::nullopt;
    }
    return size.width();
}

}  // namespace

std::optional<int> mapTileHeaderSide(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return headerSideOf(reader);
}

QImage decodeMapTile(const QByteArray& bytes, int side) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kMapTileAllocationLimitMiB);
    // An empty optional never equals an int, so bytes without a usable header stop here too,
    // before any pixels are decoded.
    if (headerSideOf(reader) != side) {
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() != side || image.height() != side) {
        return QImage();
    }
    return image;
}

}  // namespace orvelle
