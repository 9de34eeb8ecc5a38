#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>
#include <QPainter>
#include <QSizeF>

namespace orvelle {

// Drawings made from whole telemetry lists (a one-hour track outline, an altitude profile), kept as
// rasters at the device scale and sub-pixel offset they were drawn at (in keptImageFormatFor the
// painter that lays them), so a frame where only the
// current position moves draws one image. An entry is found by the identity of its lists (a weak
// pointer beside each address, so a reused address never finds a stale raster), a text of the other
// inputs, the size and the device transform. Bounded, most recently used kept; one mutex, since the
// preview and export threads both draw.
class ListRasterCache {
public:
    explicit ListRasterCache(size_t limit);

    // Draws `draw` (in the painter's own units, over `size`) through a raster when the painter
    // draws on an image under a scale-and-translation transform; false when it does not, and the
    // caller draws directly.
    bool drawThroughRaster(QPainter& painter, const QSizeF& size, const std::vector<std::shared_ptr<const void>>& lists,
                           const std::string& parts, const std::function<void(QPainter&)>& draw);

private:
    struct Key {
        std::vector<const void*> lists;
        std::string parts;
        QSizeF size;
        double scaleX = 0.0;
        double scaleY = 0.0;
        double offsetX = 0.0;
        double offsetY = 0.0;
        QImage::Format format = QImage::Format_Invalid;

        bool operator==(const Key&) const = default;
    };
    // A kept raster and the rectangles of it that hold ink: most of a card's still layer is
    // clear (a HUD's elements lie along its edges and centre), and only these are laid.
    struct Kept {
        QImage image;
        std::vector<QRect> inked;
    };
    struct Entry {
        Key key;
        std::vector<std::weak_ptr<const void>> lists;
        std::shared_ptr<const Kept> kept;
    };

    std::shared_ptr<const Kept> find(const Key& key);
    void insert(Entry entry);

    const size_t limit_;
    std::mutex mutex_;            // guards entries_
    std::vector<Entry> entries_;  // most recently used first
};

}  // namespace orvelle
