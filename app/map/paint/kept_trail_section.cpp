#include "map/paint/kept_trail_section.h"

#include <QPainter>

#include <atomic>
#include <mutex>
#include <vector>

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

    bool alive() const { return !scaledAlive.expired() && !geometryAlive.expired(); }
};

// A dashboard rarely shows more than one map; previews at other sizes and export workers at the
// same one share the entries.
constexpr std::size_t kKeptTrailSections = 4;

// Guards keptTrailSectionEntries (oldest first): the UI thread and every export worker draw maps.
std::mutex keptTrailSectionMutex;
std::vector<KeptTrailSectionEntry> keptTrailSectionEntries;
std::atomic<bool> keepingTrailSections{true};

}  // namespace

KeptTrailSection keptTrailSection(const ScaledBasemapImage& scaled, const QRect& section,
                                  const MapTrailGeometryPtr& geometry, const QTransform& trail, double outlineWidth,
                                  double lineWidth, double opacity) {
    if (!keepingTrailSections.load(std::memory_order_relaxed) || !scaled || !geometry || !geometry->hasSegments() || section.isEmpty() || !scaled->rect().contains(section)) {
        return nullptr;
    }
    {
        std::lock_guard lock(keptTrailSectionMutex);
        for (const KeptTrailSectionEntry& entry : keptTrailSectionEntries) {
            if (entry.scaled == scaled.get() && entry.geometry == geometry.get() && entry.section == section &&
                entry.trail == trail && entry.outlineWidth == outlineWidth && entry.lineWidth == lineWidth &&
                entry.opacity == opacity && entry.alive()) {
                return entry.image;
            }
        }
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
    auto kept = std::make_shared<const QImage>(std::move(image));
    std::lock_guard lock(keptTrailSectionMutex);
    // An entry whose picture or trail has gone can never answer again: its image goes now.
    std::erase_if(keptTrailSectionEntries, [](const KeptTrailSectionEntry& entry) { return !entry.alive(); });
    if (keptTrailSectionEntries.size() >= kKeptTrailSections) {
        keptTrailSectionEntries.erase(keptTrailSectionEntries.begin());
    }
    keptTrailSectionEntries.push_back(
        {scaled.get(), scaled, geometry.get(), geometry, section, trail, outlineWidth, lineWidth, opacity, kept});
    return kept;
}

void clearKeptTrailSections() {
    std::lock_guard lock(keptTrailSectionMutex);
    keptTrailSectionEntries.clear();
}

void keepTrailSections(bool keep) {
    keepingTrailSections.store(keep, std::memory_order_relaxed);
}

}  // namespace orvelle
