#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace orvelle {

// The largest side a tile image may declare; a larger one is not decoded.
inline constexpr int kMaxMapTileSide = 1024;

// The side of a square tile as its image header declares it, read without decoding: none when
// the bytes are not an image whose header declares a square of 1 to kMaxMapTileSide pixels.
std::optional<int> mapTileHeaderSide(const QByteArray& bytes);

// The tile's first frame, decoded only when its header declares a square of `side` pixels, and
// kept only when the decoded image is that size; a null image otherwise. Decoding allocates at
// most what one such square needs. Thread: any.
QImage decodeMapTile(const QByteArray& bytes, int side);

}  // namespace orvelle
