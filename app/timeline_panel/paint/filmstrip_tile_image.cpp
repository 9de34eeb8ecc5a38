/*
 * Loads a picture from disk under limits on file size and decoded memory, and checks the shape of
 * a decoded tile; a failed read or decode gives a null image, which the shape check turns down.
 */
#include "timeline_panel/paint/filmstrip_tile_image.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cmath>
#include <functional>

#include "util/model/cache_maintenance.h"

namespace orvelle {

QImage loadTileImage(const QString& path, std::optional<int> targetHeight, CacheMaintenance* maintenance) {
    std::function<void()> release = maintenance ? maintenance->retainFile(path) : std::function<void()>();
    QImage image;
    try {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() > 0 && file.size() <= kFilmstripImageFileCapBytes) {
            // Asks for one byte past the cap, so a file that grew after the size test is noticed
            // and refused.
            QByteArray bytes = file.read(kFilmstripImageFileCapBytes + 1);
            if (!bytes.isEmpty() && bytes.size() <= kFilmstripImageFileCapBytes) {
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                reader.setAllocationLimit(kFilmstripImageAllocationLimitMiB);
                const QSize size = reader.size();
                // 1920 × 1080 with a target of 90 is decoded as 160 × 90; a size the reader can't
                // tell beforehand leaves the picture unscaled.
                if (targetHeight && *targetHeight > 0 && size.isValid() && size.height() > *targetHeight) {
                    const double scale = static_cast<double>(*targetHeight) / size.height();
                    reader.setScaledSize(
                        QSize(std::max(1, static_cast<int>(std::lround(size.width() * scale))), *targetHeight));
                }
                image = reader.read();
            }
        }
    } catch (...) {
        image = QImage();
    }
    // Stands after the try block, so the file is let go after a failed decode too.
    if (release) release();
    return image;
}

bool isAcceptableTileImage(const QImage& image, int tileHeight) {
    // At height 90, widths from 1 to 720 pass.
    return !image.isNull() && image.height() == tileHeight && image.width() >= 1 &&
           image.width() <= kFilmstripTileMaxAspect * tileHeight;
}

}  // namespace orvelle
