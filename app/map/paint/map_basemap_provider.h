#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "map/model/map_basemap_request.h"
#include "map/model/map_tile_coord.h"
#include "map/paint/map_basemap.h"
#include "map/paint/map_basemap_lease.h"
#include "map/paint/map_build_queue.h"

namespace orvelle {

class CacheMaintenance;
class MapCacheRegistry;
class MapTileSource;

// What the basemap provider keeps and allows at once.
struct MapBasemapProviderLimits {
    std::size_t maxEntries = 12;
    int64_t maxImageBytes = 64 * 1024 * 1024;
    int maxFetchesInFlight = 6;
    int64_t unconsumedBackoffMs = 5000;
};

// The lender of composed basemaps, one per process once the tile chain exists. A basemap in its
// memory cache is lent at once; a missing one is built through the build queue (one composition
// at a time; a composition already running for the key is joined). Unleased basemaps are freed,
// oldest first, past 12 entries or 64 MiB of images. Tile fetches go through its gate: at most
// six at once, the others waiting in arrival order. Each basemap pins its tile files in the
// cache while it is held in memory, and every lease records the basemap's tiles for the project
// in the cache registry.
//
// Callers with a consumer (a view) get their waiting build replaced by their next one. Callers
// without one (export frames) get none at once, for five seconds, for a key whose last
// composition gave nothing or failed, so an offline export does not wait on the network frame
// after frame.
//
// UI thread only: leases are taken and released there; the composed images are read from any.
class MapBasemapProvider {
public:
    using Limits = MapBasemapProviderLimits;
    // Milliseconds of a steady clock.
    using Clock = std::function<int64_t()>;

    // `tiles` is the disk-cached chain whose files live in `cacheFolder`; `maintenance` and
    // `registry` may be null (nothing pinned, nothing recorded). All outlive the provider.
    MapBasemapProvider(MapTileSource& tiles, QString cacheFolder, CacheMaintenance* maintenance,
                       MapCacheRegistry* registry, Limits limits = {}, Clock nowMs = {});
    virtual ~MapBasemapProvider();
    MapBasemapProvider(const MapBasemapProvider&) = delete;
    MapBasemapProvider& operator=(const MapBasemapProvider&) = delete;

    // The process's provider once the application has built the tile chain; null until then.
    static MapBasemapProvider* shared();
    static void setShared(MapBasemapProvider* provider);

    // A lease on the request's basemap: at once from the memory cache (dropping the consumer's
    // waiting build), else when its build has run. None when there is nothing to draw, when the
    // consumer's build was replaced or cancelled, or (without consumer) while the key is backed
    // off. `projectId` (may be empty) names the project whose tiles are recorded.
    virtual QFuture<std::optional<MapBasemapLease>> acquire(const MapBasemapRequest& request, const QString& projectId,
                                                            const void* consumer = nullptr);

    // A memory-cache hit only, synchronously; the entry becomes the most recent.
    std::optional<MapBasemapLease> tryLeaseCached(const MapBasemapRequest& request);

    // A cache hit, else the key's composition (started or joined) and a lease on its entry.
    QFuture<std::optional<MapBasemapLease>> buildOrJoin(const MapBasemapRequest& request);

    // The disk-cached chain behind the six-fetch gate.
    QFuture<std::optional<QByteArray>> gatedFetch(const MapTileCoord& coord);

    void recordBasemapTiles(const MapBasemap& basemap, const QString& projectId);
    void cancelConsumer(const void* consumer);

    // What the provider holds, for the map's own checks and tests.
    std::vector<QString> cachedKeys() const;  // least recently used first
    int leaseCount(const QString& key) const;
    int fetchesInFlight() const { return fetchesInFlight_; }
    std::size_t fetchesWaiting() const { return fetchWaiters_.size(); }
    int compositionsStarted() const { return compositionsStarted_; }
    const MapBuildQueue& buildQueue() const { return queue_; }

private:
    struct BasemapEntry {
        QString key;
        MapBasemapPtr basemap;
        int leases = 0;
        std::vector<std::function<void()>> tileRetains;
    };
    using EntryList = std::list<BasemapEntry>;

    EntryList::iterator findEntry(const QString& key);
    MapBasemapLease leaseOn(EntryList::iterator entry);
    void releaseLease(const QString& key);
    void storeEntry(const QString& key, MapBasemapPtr basemap);
    void evict();
    void startFetch(const MapTileCoord& coord, const std::shared_ptr<QPromise<std::optional<QByteArray>>>& promise);
    bool backedOff(const QString& key) const;
    int64_t nowMs() const;

    MapTileSource& tiles_;
    QString cacheFolder_;
    CacheMaintenance* maintenance_;
    MapCacheRegistry* registry_;
    Limits limits_;
    Clock clock_;
    EntryList entries_;  // the memory cache, least recently used first
    std::map<QString, QFuture<bool>> compositions_;  // by key: true once the entry is stored
    std::map<QString, int> acquisitions_;
    std::map<QString, int64_t> backoffUntilMs_;
    MapBuildQueue queue_;
    int fetchesInFlight_ = 0;
    std::deque<std::function<void()>> fetchWaiters_;
    int compositionsStarted_ = 0;
    // Leases may outlive the provider; their releases check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QObject context_;
};

}  // namespace orvelle
