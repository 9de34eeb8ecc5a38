#include "painters/paint/list_raster_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "canvas/paint/canvas.h"

namespace orvelle {

namespace {

constexpr qint64 kMostRasterPixels = 4096LL * 4096LL;

// The inked rectangles of a raster: bands of this many rows, and in each the runs of columns
// that hold a pixel with ink, runs closer than this many columns joined (a rectangle laid costs
// a call; a clear column laid costs only its pixels).
constexpr int kBandRows = 16;
constexpr int kJoinedGap = 32;

std::vector<QRect> inkedRectsOf(const QImage& image) {
    std::vector<QRect> inked;
    std::vector<bool> columns(static_cast<std::size_t>(image.width()));
    // A run with the columns of one in the band above grows that one down: a card inked across its
    // width is laid as one rectangle, not one a band (each laying costs a call of a few thousand
    // instructions).
    const auto addRun = [&](const QRect& run) {
        for (QRect& above : inked) {
            if (above.left() == run.left() && above.width() == run.width() && above.bottom() + 1 == run.top()) {
                above.setBottom(run.bottom());
                return;
            }
        }
        inked.push_back(run);
    };
    for (int top = 0; top < image.height(); top += kBandRows) {
        const int bottom = std::min(image.height(), top + kBandRows);
        std::fill(columns.begin(), columns.end(), false);
        for (int y = top; y < bottom; ++y) {
            const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (line[x] != 0u) {
                    columns[static_cast<std::size_t>(x)] = true;
                }
            }
        }
        int runStart = -1;
        int runEnd = -1;  // past the last inked column of the run
        for (int x = 0; x <= image.width(); ++x) {
            const bool ink = x < image.width() && columns[static_cast<std::size_t>(x)];
            if (ink) {
                if (runStart >= 0 && x - runEnd >= kJoinedGap) {
                    addRun(QRect(runStart, top, runEnd - runStart, bottom - top));
                    runStart = -1;
                }
                if (runStart < 0) {
                    runStart = x;
                }
                runEnd = x + 1;
            }
        }
        if (runStart >= 0) {
            addRun(QRect(runStart, top, runEnd - runStart, bottom - top));
        }
    }
    return inked;
}

}  // namespace

ListRasterCache::ListRasterCache(size_t limit) : limit_(std::max<size_t>(limit, 1)) {}

bool ListRasterCache::drawThroughRaster(QPainter& painter, const QSizeF& size,
                                        const std::vector<std::shared_ptr<const void>>& lists, const std::string& parts,
                                        const std::function<void(QPainter&)>& draw) {
    const QTransform device = painter.deviceTransform();
    QPaintDevice* target = painter.device();
    // Frames of the preview and the export are images; other devices get the plain drawing.
    if (target == nullptr || target->devType() != QInternal::Image || target->devicePixelRatio() != 1.0 ||
        device.type() > QTransform::TxScale || !std::isfinite(device.m11()) || !std::isfinite(device.m22()) ||
        !std::isfinite(device.dx()) || !std::isfinite(device.dy())) {
        return false;
    }
    const QRectF mapped = device.mapRect(QRectF(QPointF(0, 0), size));
    const double left = std::floor(mapped.left());
    const double top = std::floor(mapped.top());
    Key key;
    for (const auto& list : lists) {
        key.lists.push_back(list.get());
    }
    key.parts = parts;
    key.size = size;
    key.scaleX = device.m11();
    key.scaleY = device.m22();
    key.offsetX = mapped.left() - left;
    key.offsetY = mapped.top() - top;
    // Drawn and kept in the target's own format: the raster engine lays it without converting each
    // span, and blends its pixels as it would have on the target.
    key.format = keptImageFormatFor(painter);
    const QSize pixels(static_cast<int>(std::ceil(key.offsetX + mapped.width())),
                       static_cast<int>(std::ceil(key.offsetY + mapped.height())));
    if (pixels.isEmpty() || static_cast<qint64>(pixels.width()) * pixels.height() > kMostRasterPixels) {
        return false;
    }
    std::shared_ptr<const Kept> raster = find(key);
    if (!raster) {
        auto made = std::make_shared<Kept>();
        made->image = QImage(pixels, key.format);
        made->image.fill(Qt::transparent);
        {
            QPainter rasterPainter(&made->image);
            rasterPainter.setRenderHints(painter.renderHints());
            rasterPainter.translate(key.offsetX, key.offsetY);
            rasterPainter.scale(key.scaleX, key.scaleY);
            draw(rasterPainter);
        }
        made->inked = inkedRectsOf(made->image);
        raster = made;
        Entry entry{key, {}, raster};
        for (const auto& list : lists) {
            entry.lists.push_back(list);
        }
        insert(std::move(entry));
    }
    painter.save();
    painter.resetTransform();
    // Source-over, a clear pixel laid changes nothing: only the inked rectangles are laid. Other
    // blends change what lies under a clear pixel, and get the whole raster.
    if (painter.compositionMode() == QPainter::CompositionMode_SourceOver) {
        for (const QRect& inked : raster->inked) {
            painter.drawImage(QPointF(left + inked.left(), top + inked.top()), raster->image, QRectF(inked));
        }
    } else {
        painter.drawImage(QPointF(left, top), raster->image);
    }
    painter.restore();
    return true;
}

std::shared_ptr<const ListRasterCache::Kept> ListRasterCache::find(const Key& key) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!(it->key == key)) {
            continue;
        }
        const bool alive = std::all_of(it->lists.begin(), it->lists.end(), [&](const auto& weak) {
            const auto list = weak.lock();
            return list && std::find(key.lists.begin(), key.lists.end(), list.get()) != key.lists.end();
        });
        if (!alive) {
            continue;
        }
        Entry found = std::move(*it);
        entries_.erase(it);
        entries_.insert(entries_.begin(), found);
        return found.kept;
    }
    return nullptr;
}

void ListRasterCache::insert(Entry entry) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& existing) {
        return std::any_of(existing.lists.begin(), existing.lists.end(),
                           [](const auto& weak) { return weak.expired(); });
    });
    entries_.insert(entries_.begin(), std::move(entry));
    if (entries_.size() > limit_) {
        entries_.pop_back();
    }
}

}  // namespace orvelle
