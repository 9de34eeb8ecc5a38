/*
 * Keeps recently stroked trail sections so that a repeated drawing reuses a picture instead of
 * stroking again. A lookup compares every input of the drawing; on a miss the section is copied,
 * stroked and added to the cache. Entries hold their picture strongly but its sources weakly, so
 * the cache does not prolong the life of a basemap image or a geometry.
 */
#include "map/paint/kept_trail_section.h"

#include <QPainter>

#include <atomic>

#include "core/kept_entries.h"

namespace orvelle {

namespace {

struct KeptTrailSectionEntry {
    const QImage* scaled = nullptr;
    std::weak_ptr<const QImage> scaledAlive;
    const MapTrailGeometry* geometry = nullptr;
    std::weak_ptr<const MapTrailGeometry> geometryAlive;
    QRect section;
    QTransform trail;
    double outlineWidth = 0.0;
    double lineWidth = 0.0;
    double opacity = 0.0;
    KeptTrailSection image;

    // The raw pointers serve only as identities. Once a source is freed, a new object may land at
    // its address, so an entry with either source gone must not count as a match.
    bool alive() const { return !scaledAlive.expired() && !geometryAlive.expired(); }
};

// A dashboard rarely shows more than one map; previews at other sizes and export workers at the
// same one share the entries.
KeptEntries<KeptTrailSectionEntry> keptTrailSectionEntries(4);
std::atomic<bool> keepingTrailSections{true};

}  // namespace

KeptTrailSection keptTrailSection(const ScaledBasemapImage& scaled, const QRect& section,
                                  const MapTrailGeometryPtr& geometry, const QTransform& trail, double outlineWidth,
                                  double lineWidth, double opacity) {
    // QImage::copy fills what lies outside the image with blank pixels, so a section reaching past
    // the edge is refused: 300 pixels wide from x 0 on a 256-pixel image gives none.
    if (!keepingTrailSections.load(std::memory_order_relaxed) || !scaled || !geometry || !geometry->hasSegments() ||
        section.isEmpty() || !scaled->rect().contains(section)) {
        return nullptr;
    }
    const auto kept = keptTrailSectionEntries.find([&](const KeptTrailSectionEntry& entry) {
        return entry.scaled == scaled.get() && entry.geometry == geometry.get() && entry.section == section &&
               entry.trail == trail && entry.outlineWidth == outlineWidth && entry.lineWidth == lineWidth &&
               entry.opacity == opacity;
    });
    if (kept) {
        return kept->image;
    }
    QImage image = scaled->copy(section);
    if (image.isNull()) {
        return nullptr;
    }
    {
        // The hints the map draws with: the same stroke on the same pixels.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        painter.setTransform(trail);
        strokeMapTrail(painter, *geometry, outlineWidth, lineWidth, opacity);
    }
    // The painter ended with its block, so the image can now be moved and shared as const.
    auto stroked = std::make_shared<const QImage>(std::move(image));
    keptTrailSectionEntries.insert(
        {scaled.get(), scaled, geometry.get(), geometry, section, trail, outlineWidth, lineWidth, opacity, stroked});
    return stroked;
}

void clearKeptTrailSections() {
    keptTrailSectionEntries.clear();
}

void keepTrailSections(bool keep) {
    keepingTrailSections.store(keep, std::memory_order_relaxed);
}

}  // namespace orvelle
