#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace orvelle {

class CacheMaintenance;

// The most a tile or poster file may weigh before it is decoded.
inline constexpr qint64 kFilmstripImageFileCapBytes = 20LL * 1024 * 1024;
// The largest decoded picture, in MiB of pixels, that a tile or poster load may allocate.
inline constexpr int kFilmstripImageAllocationLimitMiB = 16;
// A tile may be at most this many times as wide as it is high.
inline constexpr int kFilmstripTileMaxAspect = 8;

// Reads and decodes one picture file: scaled down (never up) to `targetHeight` when one is
// given, first frame only. A null image for an empty, missing, oversized or undecodable file.
// The file is pinned in `maintenance` (when given) while it is read, so a trim never deletes it
// under the reader. Blocking: run it on a worker. Never throws.
QImage loadTileImage(const QString& path, std::optional<int> targetHeight, CacheMaintenance* maintenance = nullptr);

// Whether a decoded tile has the shape a tile of that height must have: exactly that high and at
// most 8 × as wide.
bool isAcceptableTileImage(const QImage& image, int tileHeight);

}  // namespace orvelle
