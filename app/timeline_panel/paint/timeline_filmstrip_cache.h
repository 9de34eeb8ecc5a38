#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "timeline/model/spherical_viewport.h"
#include "timeline_panel/model/filmstrip_frame_extraction.h"
#include "timeline_panel/model/filmstrip_identity.h"

namespace orvelle {

class CacheMaintenance;

// One tile a view shows: which asset, at which height and source time, through which viewport
// (360 sources only). Wants are shared and compared by object: a want replaced while a tile was
// being made tells the maker its work is stale.
struct TileWant {
    FilmstripAssetIdentity identity;
    int tileHeight = 0;
    int64_t timeMs = 0;
    std::optional<SphericalViewport> viewport;
};
using TileWantPtr = std::shared_ptr<const TileWant>;

enum class TileStatus { queued, working, failed };

// The filmstrip tiles of the timeline: small JPEG files of source frames in the tile folder,
// decoded into memory within 48 MiB, with one poster per held asset as the last fallback.
//
// Views register as owners after each layout (requestTiles) and release when they go; the cache
// queues the tiles nobody has yet and its pump (timeline_filmstrip_pump.cpp), 100 ms later,
// loads the ones on disk and has the others extracted in batches of 8, flat sources through
// FFmpeg on two workers and 360 sources through the native still renderer. tilesArrived names
// the asset whose views should repaint. While playback runs it starts nothing and kills a
// running FFmpeg batch.
//
// One instance, owned by the application's root object. The maps change on the UI thread only;
// file tests and decodes run on workers and resume there, so tile work never blocks painting.
class TimelineFilmstripCache : public QObject {
    Q_OBJECT

public:
    static constexpr int64_t kMemoryBudgetBytes = 50'331'648;
    static constexpr int64_t kDiskBudgetBytes = 262'144'000;
    static constexpr int kPosterHeight = 128;
    static constexpr int kPumpDelayMs = 100;
    static constexpr std::size_t kSliceSize = 8;
    static constexpr int kFlatWorkers = 2;
    static constexpr double kSeekMarginMs = 100.0;

    struct Services {
        // Both outlive the cache.
        FilmstripFrameExtractor* frames = nullptr;
        FilmstripSphericalStillExtractor* stills = nullptr;
        // Pins the files being read and trims the folder; none: no pins, no trim.
        CacheMaintenance* maintenance = nullptr;
        // The tile folder; empty: "timeline_filmstrips" in the application-data folder.
        QString folder;
    };

    explicit TimelineFilmstripCache(Services services, QObject* parent = nullptr);
    ~TimelineFilmstripCache() override;

    const QString& folder() const { return folder_; }
    // "<identity key>|<variant>|<height>|<time>".
    static std::string memoryKey(const std::string& identityKey, const std::string& variant, int tileHeight,
                                 int64_t timeMs);
    // The tile's file in the folder.
    QString tilePath(const std::string& identityKey, int64_t timeMs, int tileHeight, const std::string& variant) const;

    // Replaces the tiles `owner` wants: `timesMs` of the asset at `tileHeight`; for a 360 asset,
    // `viewports` holds the view of each time (a time without one wants nothing). Cheap when the
    // owner asks for what it asked for last time.
    void requestTiles(const FilmstripAssetIdentity& identity, int tileHeight, const std::vector<int64_t>& timesMs,
                      const void* owner, const std::vector<std::optional<SphericalViewport>>& viewports = {});
    void releaseOwner(const void* owner);
    void setPlaybackActive(bool active);
    bool playbackActive() const { return playbackActive_; }

    // Painting's lookups, in the order it tries them. A memory hit moves the tile to the recent end.
    const QImage* memoryTile(const std::string& memoryKey);
    // Whether the key's own tile is in memory, without touching its recency.
    bool holdsTile(const std::string& memoryKey) const { return memoryIndex_.contains(memoryKey); }
    const QImage* nearestImage(const std::string& identityKey, int tileHeight, int64_t timeMs) const;
    const QImage* poster(const std::string& identityKey) const;

    bool isWanted(const std::string& memoryKey) const;
    // The want the key is being served for; none when it is idle or in memory.
    TileWantPtr wantOf(const std::string& memoryKey) const { return currentWant(memoryKey); }
    int wantCount(const std::string& memoryKey) const;
    std::optional<TileStatus> status(const std::string& memoryKey) const;
    std::size_t queuedCount() const { return queueMembers_.size(); }
    int64_t memoryBytes() const { return memoryBytes_; }
    std::size_t memoryTileCount() const { return memory_.size(); }
    int assetHolds(const std::string& identityKey) const;
    bool pumpScheduled() const { return pumpTimer_.isActive(); }
    bool pumping() const { return pumping_; }

    // Stores a decoded tile for `want` (dropped when the key wants another or nothing); evicts.
    void storeTile(const std::string& memoryKey, const TileWantPtr& want, QImage image);

signals:
    // New pictures of this asset (its identity key) are in memory: the tiles of `memoryKeys`, or,
    // when it is empty, the asset's poster (which any tile may show).
    void tilesArrived(const QString& identityKey, const QStringList& memoryKeys);
    // A pump finished (also one that stopped early); for tests and benches.
    void pumpFinished();

private:
    struct MemoryTile {
        std::string key;
        QImage image;
        std::string nearestKey;
        int64_t timeMs = 0;
    };
    struct OwnerRequest {
        std::string identityKey;
        std::string variant;
        int tileHeight = 0;
        std::vector<int64_t> timesMs;
        std::vector<std::optional<SphericalViewport>> viewports;
        // Memory key to want, of every tile asked for.
        std::unordered_map<std::string, TileWantPtr> wants;
        // The cache's eviction count when the request was last checked: only an eviction can
        // make a wanted tile idle again.
        uint64_t evictionsSeen = 0;
    };
    struct ProbeResult;
    struct Group;

    void holdAsset(const void* owner, const std::string& identityKey);
    void releaseAsset(const void* owner);
    void dropWant(const std::string& memoryKey);
    void requestPoster(const FilmstripAssetIdentity& identity);
    void evictToBudget();
    void enqueue(const std::string& memoryKey);
    void requeueIfWanted(const std::string& memoryKey);
    void failKey(const std::string& memoryKey);
    void clearKey(const std::string& memoryKey);
    bool anyOwnerWants() const { return !ownerRequests_.empty(); }
    TileWantPtr currentWant(const std::string& memoryKey) const;

    // ---- The pump (timeline_filmstrip_pump.cpp)
    void schedulePump();
    void pump();
    void startDiskTrim();
    void runRound();
    void probeSlice(std::shared_ptr<std::vector<std::string>> round, std::size_t offset,
                    std::shared_ptr<std::vector<std::string>> missing);
    void runGroups(std::shared_ptr<std::vector<std::string>> missing);
    void runSphericalGroups(std::shared_ptr<std::list<Group>> spherical, std::shared_ptr<std::list<Group>> flat,
                            std::shared_ptr<std::vector<std::string>> missing);
    void runFlatWorker(std::shared_ptr<std::list<Group>> groups, std::shared_ptr<int> running,
                       std::shared_ptr<std::vector<std::string>> missing);
    void runGroup(std::shared_ptr<Group> group, std::size_t offset, std::function<void()> done);
    void requeueGroupFrom(const Group& group, std::size_t offset);
    void extractBatch(std::vector<std::string> keys, std::function<void()> done);
    void finishRound(std::shared_ptr<std::vector<std::string>> missing);
    void finishPump();
    bool ensureFolder();
    // Tells the views of each asset which of its tiles arrived.
    void announce(const std::map<std::string, QStringList>& arrived);

    Services services_;
    QString folder_;

    std::list<MemoryTile> memory_;  // least recently used first
    std::unordered_map<std::string, std::list<MemoryTile>::iterator> memoryIndex_;
    int64_t memoryBytes_ = 0;
    uint64_t evictions_ = 0;
    std::unordered_map<std::string, std::map<int64_t, QImage>> nearest_;
    std::unordered_map<std::string, QImage> posters_;
    std::unordered_map<std::string, uint64_t> posterAttempts_;
    uint64_t nextPosterAttempt_ = 0;
    std::unordered_map<const void*, std::string> ownerAsset_;
    std::unordered_map<std::string, int> assetHolds_;
    std::unordered_map<std::string, TileStatus> statuses_;
    std::vector<std::string> queueOrder_;
    std::unordered_set<std::string> queueMembers_;
    std::unordered_map<std::string, TileWantPtr> wants_;
    std::unordered_map<const void*, OwnerRequest> ownerRequests_;
    std::unordered_map<std::string, int> wantCounts_;

    QTimer pumpTimer_;
    bool pumping_ = false;
    bool folderCreated_ = false;
    bool diskTrimStarted_ = false;
    bool playbackActive_ = false;
};

}  // namespace orvelle
