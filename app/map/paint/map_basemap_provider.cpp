/*
 * Lends composed basemaps from a memory list and builds the ones it lacks. acquire tries the list,
 * then queues buildOrJoin, which starts a composition for the key or waits on the running one;
 * tiles come through gatedFetch, the result goes into the list, and each waiter then takes a
 * lease. An entry's life rests on two counts, its leases and the key's acquisitions_: evict spares
 * it while either is held. Continuations run on context_, so the state they share has no lock.
 */
#include "map/paint/map_basemap_provider.h"

#include <QPromise>

#include <chrono>

#include "core/path_join.h"
#include "map/model/map_cache_registry.h"
#include "map/model/map_tile_source.h"
#include "map/paint/compose_basemap.h"
#include "util/model/cache_maintenance.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

MapBasemapProvider* sharedBasemapProvider = nullptr;

QFuture<std::optional<MapBasemapLease>> readyLease(std::optional<MapBasemapLease> lease) {
    return QtFuture::makeReadyFuture(std::move(lease));
}

}  // namespace

MapBasemapProvider* MapBasemapProvider::shared() {
    return sharedBasemapProvider;
}

void MapBasemapProvider::setShared(MapBasemapProvider* provider) {
    sharedBasemapProvider = provider;
}

MapBasemapProvider::MapBasemapProvider(MapTileSource& tiles, QString cacheFolder, CacheMaintenance* maintenance,
                                       MapCacheRegistry* registry, Limits limits, Clock nowMs)
    : tiles_(tiles),
      cacheFolder_(std::move(cacheFolder)),
      maintenance_(maintenance),
      registry_(registry),
      limits_(limits),
      clock_(std::move(nowMs)) {}

MapBasemapProvider::~MapBasemapProvider() {
    if (sharedBasemapProvider == this) {
        sharedBasemapProvider = nullptr;
    }
    // Pins are handed back even for entries still leased, so the cache maintenance must still
    // exist here. A lease released later finds alive_ gone and does nothing.
    for (BasemapEntry& entry : entries_) {
        for (const auto& release : entry.tileRetains) {
            release();
        }
    }
}

int64_t MapBasemapProvider::nowMs() const {
    if (clock_) {
        return clock_();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

MapBasemapProvider::EntryList::iterator MapBasemapProvider::findEntry(const QString& key) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->key == key) {
            return entry;
        }
    }
    return entries_.end();
}

// The released flag is shared by all copies of the lease's callback, so the count falls once
// however many copies are called. The alive_ check comes before any use of the provider, which may
// be gone by then.
MapBasemapLease MapBasemapProvider::leaseOn(EntryList::iterator entry) {
    ++entry->leases;
    auto released = std::make_shared<bool>(false);
    std::weak_ptr<bool> alive = alive_;
    return MapBasemapLease{entry->basemap, [this, alive, released, key = entry->key] {
                               if (*released || !alive.lock()) {
                                   return;
                               }
                               *released = true;
                               releaseLease(key);
                           }};
}

void MapBasemapProvider::releaseLease(const QString& key) {
    const auto entry = findEntry(key);
    if (entry != entries_.end() && entry->leases > 0) {
        --entry->leases;
    }
    // An entry may have outstayed the limits only because it was leased, so each release tries
    // again to free memory.
    evict();
}

std::optional<MapBasemapLease> MapBasemapProvider::tryLeaseCached(const MapBasemapRequest& request) {
    const auto entry = findEntry(request.key());
    if (entry == entries_.end()) {
        return std::nullopt;
    }
    // Moving the entry to the back marks it most recent, as evict starts at the front. Splicing
    // relinks the node, so the iterator stays valid for leaseOn.
    entries_.splice(entries_.end(), entries_, entry);
    return leaseOn(entry);
}

void MapBasemapProvider::recordBasemapTiles(const MapBasemap& basemap, const QString& projectId) {
    if (registry_ == nullptr || projectId.isEmpty()) {
        return;
    }
    for (const MapTileCoord& tile : basemap.tiles()) {
        registry_->recordTile(tile, joinPath(cacheFolder_, tile.fileName()), projectId);
    }
}

void MapBasemapProvider::cancelConsumer(const void* consumer) {
    queue_.cancelConsumer(consumer);
}

// The end of the wait is exclusive: a failure at 10000 ms with the default 5000 ms refuses the key
// up to 14999 and lets it through at 15000.
bool MapBasemapProvider::backedOff(const QString& key) const {
    const auto until = backoffUntilMs_.find(key);
    return until != backoffUntilMs_.end() && nowMs() < until->second;
}

QFuture<std::optional<MapBasemapLease>> MapBasemapProvider::acquire(const MapBasemapRequest& request,
                                                                    const QString& projectId, const void* consumer) {
    if (std::optional<MapBasemapLease> lease = tryLeaseCached(request)) {
        if (consumer != nullptr) {
            cancelConsumer(consumer);
        }
        recordBasemapTiles(*lease->basemap, projectId);
        return readyLease(std::move(lease));
    }
    // Only callers without a consumer are refused; a view's request for a key that just failed
    // still goes to the queue.
    if (consumer == nullptr && backedOff(request.key())) {
        return readyLease(std::nullopt);
    }
    return queue_.enqueue(
        [this, request, projectId, consumer] {
            // Export frames queued while the key's composition was failing get none too, so a
            // stalled service is waited on once, not once per frame in flight.
            if (consumer == nullptr && backedOff(request.key())) {
                return readyLease(std::nullopt);
            }
            return buildOrJoin(request).then(&context_, [this, projectId](std::optional<MapBasemapLease> lease) {
                if (lease) {
                    recordBasemapTiles(*lease->basemap, projectId);
                }
                return lease;
            });
        },
        consumer);
}

// The entry starts with no leases. Until a waiter takes one, only the key's count in acquisitions_
// keeps evict from freeing it.
void MapBasemapProvider::storeEntry(const QString& key, MapBasemapPtr basemap) {
    BasemapEntry entry{key, std::move(basemap), 0, {}};
    if (maintenance_ != nullptr) {
        for (const MapTileCoord& tile : entry.basemap->tiles()) {
            entry.tileRetains.push_back(maintenance_->retainFile(joinPath(cacheFolder_, tile.fileName())));
        }
    }
    entries_.push_back(std::move(entry));
}

QFuture<std::optional<MapBasemapLease>> MapBasemapProvider::buildOrJoin(const MapBasemapRequest& request) {
    if (std::optional<MapBasemapLease> lease = tryLeaseCached(request)) {
        return readyLease(std::move(lease));
    }
    const QString key = request.key();
    // Counted before the composition can end, so the entry is protected from the moment it is
    // stored until this caller has its lease.
    ++acquisitions_[key];
    auto composition = compositions_.find(key);
    if (composition == compositions_.end()) {
        ++compositionsStarted_;
        QFuture<MapBasemapPtr> composed =
            composeBasemap(request, [this](const MapTileCoord& coord) { return gatedFetch(coord); });
        // Waiters share a plain yes or no instead of the basemap, because each needs its own
        // lease, taken from the stored entry.
        auto stored = std::make_shared<QPromise<bool>>();
        stored->start();
        whenFutureEnds<MapBasemapPtr>(composed, &context_, [this, key, stored](QFuture<MapBasemapPtr> done) {
            try {
                MapBasemapPtr basemap = takeFutureValue(std::move(done));
                if (basemap) {
                    backoffUntilMs_.erase(key);
                    storeEntry(key, std::move(basemap));
                    stored->addResult(true);
                } else {
                    backoffUntilMs_[key] = nowMs() + limits_.unconsumedBackoffMs;
                    stored->addResult(false);
                }
            } catch (...) {
                // A thrown failure backs the key off just as an empty result does, and the
                // exception is passed on to each waiter.
                backoffUntilMs_[key] = nowMs() + limits_.unconsumedBackoffMs;
                stored->setException(std::current_exception());
            }
            stored->finish();
        });
        composition = compositions_.emplace(key, stored->future()).first;
    }
    auto promise = std::make_shared<QPromise<std::optional<MapBasemapLease>>>();
    promise->start();
    whenFutureEnds<bool>(composition->second, &context_, [this, key, promise](QFuture<bool> done) {
        std::optional<MapBasemapLease> lease;
        std::exception_ptr failure;
        try {
            if (takeFutureValue(std::move(done))) {
                const auto entry = findEntry(key);
                if (entry != entries_.end()) {
                    lease = leaseOn(entry);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The lease is taken before this count falls, so the entry is never without protection.
        // With three waiters the count goes 3, 2, 1, 0, and the last one forgets the finished
        // composition; otherwise a later request, after eviction, would join it and find no entry.
        if (--acquisitions_[key] <= 0) {
            acquisitions_.erase(key);
            compositions_.erase(key);
        }
        evict();
        if (failure) {
            promise->setException(failure);
        } else {
            promise->addResult(std::move(lease));
        }
        promise->finish();
    });
    return promise->future();
}

// Walks from the oldest entry and stops as soon as both limits hold. With 13 entries, a limit of
// 12 and the oldest one leased, the second oldest is freed instead. The limits can stay exceeded
// when the remaining entries are all leased or awaited.
void MapBasemapProvider::evict() {
    int64_t total = 0;
    for (const BasemapEntry& entry : entries_) {
        total += entry.basemap->imageBytes();
    }
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entries_.size() <= limits_.maxEntries && total <= limits_.maxImageBytes) {
            return;
        }
        if (entry->leases > 0 || acquisitions_.contains(entry->key)) {
            ++entry;
            continue;
        }
        total -= entry->basemap->imageBytes();
        // The tile files are unpinned before the entry goes, since it holds the only callbacks
        // that can do so.
        for (const auto& release : entry->tileRetains) {
            release();
        }
        entry = entries_.erase(entry);
    }
}

QFuture<std::optional<QByteArray>> MapBasemapProvider::gatedFetch(const MapTileCoord& coord) {
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    QFuture<std::optional<QByteArray>> result = promise->future();
    if (fetchesInFlight_ >= limits_.maxFetchesInFlight) {
        // Woken once, oldest first; the count is not tested again.
        fetchWaiters_.push_back([this, coord, promise] { startFetch(coord, promise); });
    } else {
        startFetch(coord, promise);
    }
    return result;
}

void MapBasemapProvider::startFetch(const MapTileCoord& coord,
                                    const std::shared_ptr<QPromise<std::optional<QByteArray>>>& promise) {
    ++fetchesInFlight_;
    QFuture<std::optional<QByteArray>> fetched;
    // A fetch that throws at once becomes a failed future, so it ends by the same path as the
    // others and gives its slot back.
    try {
        fetched = tiles_.fetchTile(coord);
    } catch (...) {
        fetched = QtFuture::makeExceptionalFuture<std::optional<QByteArray>>(std::current_exception());
    }
    // One posted call per fetch, however it ends: this runs for every fetch of every build.
    const auto ended = [this, promise](std::optional<QFuture<std::optional<QByteArray>>> done) {
        // The freed slot goes to the oldest waiter before this fetch's promise is settled: the
        // count drops from 6 to 5 and is back at 6 when the next fetch starts. Code woken by the
        // promise therefore cannot take the slot first.
        --fetchesInFlight_;
        if (!fetchWaiters_.empty()) {
            std::function<void()> next = std::move(fetchWaiters_.front());
            fetchWaiters_.pop_front();
            next();
        }
        if (done) {
            settlePromiseFrom(*promise, std::move(*done));
        } else {
            // A cancelled fetch counts as a missing tile, so the composition waiting on it can
            // still finish.
            promise->addResult(std::nullopt);
            promise->finish();
        }
    };
    // Cancellation needs its own handler, because then is skipped for a cancelled future and the
    // slot would stay taken.
    fetched.then(&context_, [ended](QFuture<std::optional<QByteArray>> done) { ended(std::move(done)); })
        .onCanceled(&context_, [ended] { ended(std::nullopt); });
}

std::vector<QString> MapBasemapProvider::cachedKeys() const {
    std::vector<QString> keys;
    for (const BasemapEntry& entry : entries_) {
        keys.push_back(entry.key);
    }
    return keys;
}

int MapBasemapProvider::leaseCount(const QString& key) const {
    for (const BasemapEntry& entry : entries_) {
        if (entry.key == key) {
            return entry.leases;
        }
    }
    // Zero means either an unleased entry or a key that is not held; cachedKeys tells them apart.
    return 0;
}

}  // namespace orvelle
