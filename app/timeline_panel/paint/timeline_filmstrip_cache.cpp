/*
 * Keeps decoded filmstrip tiles and posters in memory and tracks which owners want which tiles. A
 * request turns times into memory keys, counts one want per owner and key, and queues the keys
 * that are neither in memory nor already have a status; the pump timer then starts the work on
 * them. Finished tiles come back through storeTile, which checks that the want is still current
 * and evicts the least recently used tiles over the budget. Painting looks tiles up by exact key,
 * then by nearest time, then takes the poster. Tiles and posters share one byte count, so each
 * insertion and removal has to adjust it.
 */
#include "timeline_panel/paint/timeline_filmstrip_cache.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include "core/app_data_folders.h"
#include "timeline_panel/paint/filmstrip_tile_image.h"

namespace orvelle {

namespace {

// Counts 4 bytes per pixel whatever the image's format. Adding and removing both use this figure,
// which keeps memoryBytes_ balanced. A 256 x 128 tile costs 131072 bytes, so 384 of them fill the
// budget exactly.
int64_t filmstripImageCost(const QImage& image) {
    return static_cast<int64_t>(image.width()) * image.height() * 4;
}

// Leaves out the variant and the time, so tiles of one asset and height share one map sorted by
// time, and a tile of another variant can stand in.
std::string filmstripNearestKey(const std::string& identityKey, int tileHeight) {
    return identityKey + "|" + std::to_string(tileHeight);
}

}  // namespace

// The folder is read from services_, not from the moved-from parameter, which works because
// services_ is declared before folder_.
TimelineFilmstripCache::TimelineFilmstripCache(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      folder_(services_.folder.isEmpty() ? appDataSubdirectory(QStringLiteral("timeline_filmstrips"))
                                         : services_.folder) {
    pumpTimer_.setSingleShot(true);
    pumpTimer_.setInterval(kPumpDelayMs);
    connect(&pumpTimer_, &QTimer::timeout, this, &TimelineFilmstripCache::pump);
}

TimelineFilmstripCache::~TimelineFilmstripCache() = default;

std::string TimelineFilmstripCache::memoryKey(const std::string& identityKey, const std::string& variant,
                                              int tileHeight, int64_t timeMs) {
    std::string key;
    key.reserve(identityKey.size() + variant.size() + 32);
    key += identityKey;
    key += '|';
    key += variant;
    key += '|';
    key += std::to_string(tileHeight);
    key += '|';
    key += std::to_string(timeMs);
    return key;
}

QString TimelineFilmstripCache::tilePath(const std::string& identityKey, int64_t timeMs, int tileHeight,
                                         const std::string& variant) const {
    // Joined with "/" as every other path of the application; the folder keeps its case.
    return folder_ + QLatin1Char('/') +
           QString::fromStdString(filmstripTileFileName(identityKey, timeMs, tileHeight, variant));
}

// An owner holds one asset at a time. Asking again for the same one returns early, so its count
// does not rise twice; changing to another releases the old one first.
void TimelineFilmstripCache::holdAsset(const void* owner, const std::string& identityKey) {
    const auto held = ownerAsset_.find(owner);
    if (held != ownerAsset_.end()) {
        if (held->second == identityKey) return;
        releaseAsset(owner);
    }
    ownerAsset_[owner] = identityKey;
    ++assetHolds_[identityKey];
}

void TimelineFilmstripCache::releaseAsset(const void* owner) {
    const auto held = ownerAsset_.find(owner);
    if (held == ownerAsset_.end()) return;
    // Copied because the erase below destroys the string that held refers to.
    const std::string key = held->second;
    ownerAsset_.erase(held);
    const auto holds = assetHolds_.find(key);
    if (holds == assetHolds_.end()) return;
    if (holds->second > 1) {
        --holds->second;
        return;
    }
    // The last hold is gone, so the poster goes too. Erasing the attempt makes a load that is
    // still running find no matching number and drop its picture.
    assetHolds_.erase(holds);
    posterAttempts_.erase(key);
    const auto poster = posters_.find(key);
    if (poster != posters_.end()) {
        memoryBytes_ -= filmstripImageCost(poster->second);
        posters_.erase(poster);
    }
}

// Compares the request with the owner's previous one, and if anything differs builds the new set
// of wants, drops those that fell away and queues the keys nobody is serving yet. A failed key
// keeps its status and is not queued again while some owner still wants it.
void TimelineFilmstripCache::requestTiles(const FilmstripAssetIdentity& identity, int tileHeight,
                                          const std::vector<int64_t>& timesMs, const void* owner,
                                          const std::vector<std::optional<SphericalViewport>>& viewports) {
    const std::string identityKey = identity.key();
    holdAsset(owner, identityKey);
    const auto previous = ownerRequests_.find(owner);
    // A layout that shows what it showed last time changes nothing.
    if (previous != ownerRequests_.end() && previous->second.identityKey == identityKey &&
        previous->second.variant == identity.variant() && previous->second.tileHeight == tileHeight &&
        previous->second.timesMs == timesMs && previous->second.viewports == viewports) {
        // Only tiles evicted since then go back into the queue.
        bool requeued = false;
        // With no eviction since the last check, no tile of this request can have left memory, so
        // the walk over its keys is skipped.
        if (previous->second.evictionsSeen == evictions_) {
            requestPoster(identity);
            return;
        }
        previous->second.evictionsSeen = evictions_;
        for (const auto& [key, want] : previous->second.wants) {
            if (memoryIndex_.contains(key) || statuses_.contains(key)) continue;
            statuses_[key] = TileStatus::queued;
            wants_[key] = want;
            enqueue(key);
            requeued = true;
        }
        requestPoster(identity);
        if (requeued) schedulePump();
        return;
    }
    OwnerRequest next{identityKey, identity.variant(), tileHeight, timesMs, viewports, {}, evictions_};
    next.wants.reserve(timesMs.size());
    std::vector<std::string> order;
    order.reserve(timesMs.size());
    for (std::size_t i = 0; i < timesMs.size(); ++i) {
        std::optional<SphericalViewport> viewport;
        if (i < viewports.size()) viewport = viewports[i];
        if (identity.spherical && !viewport) continue;
        std::string key = memoryKey(identityKey, next.variant, tileHeight, timesMs[i]);
        // A repeated time gives the same key and must count once per owner: times 0, 0 and 500
        // make two wants.
        if (next.wants.contains(key)) continue;
        next.wants.emplace(key, std::make_shared<const TileWant>(TileWant{identity, tileHeight, timesMs[i], viewport}));
        order.push_back(std::move(key));
    }
    // Only the difference changes the counts. Going from keys A and B to B and C drops A, leaves B
    // as it was and adds one for C.
    if (previous != ownerRequests_.end()) {
        for (const auto& [key, want] : previous->second.wants) {
            if (!next.wants.contains(key)) dropWant(key);
        }
    }
    bool queued = false;
    for (const std::string& key : order) {
        if (previous == ownerRequests_.end() || !previous->second.wants.contains(key)) ++wantCounts_[key];
        if (!memoryIndex_.contains(key) && !statuses_.contains(key)) {
            statuses_[key] = TileStatus::queued;
            wants_[key] = next.wants.at(key);
            enqueue(key);
            queued = true;
        }
    }
    // The old request must stay in place until here, since previous still points at it in the
    // loops above.
    ownerRequests_[owner] = std::move(next);
    // Worked out before requestPoster, which records an attempt and would make this false.
    const bool posterStarted = identity.thumbnailPath && !identity.thumbnailPath->empty() &&
                               !posters_.contains(identityKey) && !posterAttempts_.contains(identityKey);
    requestPoster(identity);
    if (queued || posterStarted) schedulePump();
}

void TimelineFilmstripCache::releaseOwner(const void* owner) {
    releaseAsset(owner);
    const auto request = ownerRequests_.find(owner);
    if (request != ownerRequests_.end()) {
        // Moved out first, so the wants outlive the erased entry while dropWant goes through them.
        const OwnerRequest released = std::move(request->second);
        ownerRequests_.erase(request);
        for (const auto& [key, want] : released.wants) dropWant(key);
    }
    if (!anyOwnerWants() && !pumping_) pumpTimer_.stop();
}

// Takes one owner's want off the key. At zero the key is cleared, which also forgets a failure, so
// a later request tries it afresh. A key being worked on keeps its status and want, and storeTile
// clears it when it finds no owner left.
void TimelineFilmstripCache::dropWant(const std::string& memoryKey) {
    const auto count = wantCounts_.find(memoryKey);
    if (count == wantCounts_.end()) return;
    if (count->second > 1) {
        --count->second;
        return;
    }
    wantCounts_.erase(count);
    const auto status = statuses_.find(memoryKey);
    // A key being worked on is settled by the pump.
    if (status != statuses_.end() && status->second == TileStatus::working) return;
    clearKey(memoryKey);
}

// The key's entry in queueOrder_ stays behind, so that list can hold keys that are no longer
// queued, or one key twice after a new enqueue. queueMembers_ tells what is really queued.
void TimelineFilmstripCache::clearKey(const std::string& memoryKey) {
    statuses_.erase(memoryKey);
    queueMembers_.erase(memoryKey);
    wants_.erase(memoryKey);
}

// The status stays as a mark that stops requestTiles from queueing the key again; dropping the
// want makes a late storeTile for it come to nothing.
void TimelineFilmstripCache::failKey(const std::string& memoryKey) {
    statuses_[memoryKey] = TileStatus::failed;
    wants_.erase(memoryKey);
}

void TimelineFilmstripCache::enqueue(const std::string& memoryKey) {
    if (queueMembers_.insert(memoryKey).second) queueOrder_.push_back(memoryKey);
}

// A key that has been cleared, has failed or is being worked on is left alone.
void TimelineFilmstripCache::requeueIfWanted(const std::string& memoryKey) {
    const auto status = statuses_.find(memoryKey);
    if (status == statuses_.end() || status->second != TileStatus::queued || !isWanted(memoryKey)) return;
    enqueue(memoryKey);
}

TileWantPtr TimelineFilmstripCache::currentWant(const std::string& memoryKey) const {
    const auto want = wants_.find(memoryKey);
    return want == wants_.end() ? nullptr : want->second;
}

void TimelineFilmstripCache::requestPoster(const FilmstripAssetIdentity& identity) {
    if (!identity.thumbnailPath || identity.thumbnailPath->empty()) return;
    const std::string key = identity.key();
    if (posters_.contains(key) || posterAttempts_.contains(key)) return;
    // Each load gets its own number. If the asset is released and held again meanwhile, the older
    // load finds a different number and its result is ignored.
    const uint64_t attempt = ++nextPosterAttempt_;
    posterAttempts_[key] = attempt;
    const QString path = QString::fromStdString(*identity.thumbnailPath);
    CacheMaintenance* maintenance = services_.maintenance;
    // The worker gets the path and the maintenance pointer but no cache member; the continuation
    // runs in this object's thread, where the maps may be changed.
    QtConcurrent::run([path, maintenance] {
        return loadTileImage(path, kPosterHeight, maintenance);
    }).then(this, [this, key, attempt](const QImage& image) {
        // The attempt stays recorded, so a poster that failed to load is not tried again until the
        // asset's last hold is released.
        if (image.isNull()) return;
        const auto recorded = posterAttempts_.find(key);
        if (recorded == posterAttempts_.end() || recorded->second != attempt) return;
        posters_[key] = image;
        memoryBytes_ += filmstripImageCost(image);
        evictToBudget();
        emit tilesArrived(QString::fromStdString(key), {});
    });
}

void TimelineFilmstripCache::storeTile(const std::string& memoryKey, const TileWantPtr& want, QImage image) {
    // Compares the objects, not their contents: an equal want created later still counts as
    // another one.
    if (currentWant(memoryKey) != want) return;
    if (!isWanted(memoryKey)) {
        clearKey(memoryKey);
        return;
    }
    statuses_.erase(memoryKey);
    wants_.erase(memoryKey);
    const auto existing = memoryIndex_.find(memoryKey);
    if (existing != memoryIndex_.end()) {
        memoryBytes_ -= filmstripImageCost(existing->second->image);
        memory_.erase(existing->second);
        memoryIndex_.erase(existing);
    }
    const std::string nearestKey = filmstripNearestKey(want->identity.key(), want->tileHeight);
    memoryBytes_ += filmstripImageCost(image);
    // The copy shares its pixels with the tile in memory_, so the bytes are counted once. It has
    // to be made before the image is moved below.
    nearest_[nearestKey][want->timeMs] = image;
    memory_.push_back(MemoryTile{memoryKey, std::move(image), nearestKey, want->timeMs});
    memoryIndex_[memoryKey] = std::prev(memory_.end());
    evictToBudget();
}

void TimelineFilmstripCache::evictToBudget() {
    // Posters count towards the budget but are not evicted here, so the loop also ends when no
    // tiles are left.
    while (memoryBytes_ > kMemoryBudgetBytes && !memory_.empty()) {
        MemoryTile& oldest = memory_.front();
        memoryBytes_ -= filmstripImageCost(oldest.image);
        const auto times = nearest_.find(oldest.nearestKey);
        if (times != nearest_.end()) {
            const auto at = times->second.find(oldest.timeMs);
            // A tile of another variant may have taken this time since. Copies of one image share
            // a cacheKey, so the entry is erased only if it is this tile's own picture.
            if (at != times->second.end() && at->second.cacheKey() == oldest.image.cacheKey()) times->second.erase(at);
            if (times->second.empty()) nearest_.erase(times);
        }
        statuses_.erase(oldest.key);
        memoryIndex_.erase(oldest.key);
        // Comes last because oldest refers to the front element, whose key is used just above.
        memory_.pop_front();
        ++evictions_;
    }
}

const QImage* TimelineFilmstripCache::memoryTile(const std::string& memoryKey) {
    const auto found = memoryIndex_.find(memoryKey);
    if (found == memoryIndex_.end()) return nullptr;
    // Splicing moves the node without copying it, so the iterator in memoryIndex_ stays valid. The
    // returned pointer holds until the tile is evicted or replaced.
    memory_.splice(memory_.end(), memory_, found->second);
    return &found->second->image;
}

const QImage* TimelineFilmstripCache::nearestImage(const std::string& identityKey, int tileHeight,
                                                   int64_t timeMs) const {
    const auto times = nearest_.find(filmstripNearestKey(identityKey, tileHeight));
    if (times == nearest_.end() || times->second.empty()) return nullptr;
    const auto& map = times->second;
    const auto later = map.lower_bound(timeMs);
    if (later != map.end() && later->first == timeMs) return &later->second;
    // Every stored time is later than the one asked for, so there is no earlier neighbour to
    // compare.
    if (later == map.begin()) return &later->second;
    const auto earlier = std::prev(later);
    if (later == map.end()) return &earlier->second;
    // The later one only when it is strictly closer.
    return (later->first - timeMs) < (timeMs - earlier->first) ? &later->second : &earlier->second;
}

const QImage* TimelineFilmstripCache::poster(const std::string& identityKey) const {
    const auto found = posters_.find(identityKey);
    return found == posters_.end() ? nullptr : &found->second;
}

bool TimelineFilmstripCache::isWanted(const std::string& memoryKey) const {
    return wantCount(memoryKey) > 0;
}

// Counts owners, not tiles: two views showing the same tile give 2.
int TimelineFilmstripCache::wantCount(const std::string& memoryKey) const {
    const auto found = wantCounts_.find(memoryKey);
    return found == wantCounts_.end() ? 0 : found->second;
}

// An empty result means the key is idle or its tile is already in memory.
std::optional<TileStatus> TimelineFilmstripCache::status(const std::string& memoryKey) const {
    const auto found = statuses_.find(memoryKey);
    if (found == statuses_.end()) return std::nullopt;
    return found->second;
}

int TimelineFilmstripCache::assetHolds(const std::string& identityKey) const {
    const auto found = assetHolds_.find(identityKey);
    return found == assetHolds_.end() ? 0 : found->second;
}

void TimelineFilmstripCache::setPlaybackActive(bool active) {
    if (active == playbackActive_) return;
    playbackActive_ = active;
    if (active) {
        // Stops a pump that is still waiting but leaves the queue as it is, so the end of playback
        // can schedule the remaining keys again.
        pumpTimer_.stop();
        return;
    }
    if (!queueMembers_.empty() && anyOwnerWants()) schedulePump();
}

}  // namespace orvelle
