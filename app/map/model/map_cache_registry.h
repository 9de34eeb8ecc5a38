#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "map/model/map_cache_manifest.h"
#include "map/model/map_tile_coord.h"

namespace orvelle {

class CacheMaintenance;

// Remembers, per project, every map tile its map overlays have shown or exported, keeps those
// files in the tile cache from being trimmed until they are saved with the project, and keeps
// the project's snapshot beside its file: "<safe id>.mapcache/" with copies of the tiles and
// "<safe id>.mapcache.json" listing them (the safe id is sanitizeProjectFileName of the id, so
// two ids can share one; the manifest's `projectId` tells whose it is, and a snapshot of
// another id is never restored, replaced or deleted).
//
// Saves of every project run one after another; a delete waits for the saves queued before it.
// Deleted ids stay deleted for the process. File work runs on the thread pool; the maps and
// counts live on the UI thread, where every call is made and every future finishes. The three
// snapshot calls are virtual so project storage can be tested against a stand-in.
class MapCacheRegistry {
public:
    // `maintenance` may be null: then no tile is pinned.
    explicit MapCacheRegistry(QString cacheFolder, CacheMaintenance* maintenance = nullptr);
    // The tile cache of the application-data folder, pinning nothing.
    MapCacheRegistry();
    virtual ~MapCacheRegistry();
    MapCacheRegistry(const MapCacheRegistry&) = delete;
    MapCacheRegistry& operator=(const MapCacheRegistry&) = delete;

    const QString& cacheFolder() const { return cacheFolder_; }

    // Registers one tile for a project (once per project and key) and pins its file. Nothing
    // without a project id or for a deleted one.
    void recordTile(const MapTileCoord& coord, const QString& file, const QString& projectId);

    // The project's tiles in key order; empty when none.
    std::vector<MapCacheEntry> entriesFor(const QString& projectId) const;

    // Queues the writing of the project's snapshot after every earlier save; completes when it
    // has run and fails when the write failed. Writes nothing when nothing changed since the
    // last complete save.
    virtual QFuture<void> saveProjectSnapshot(const QString& projectId, const QString& projectsFolder);

    // Registers the tiles of the project's snapshot again and copies missing ones back into the
    // tile cache. Never fails: a missing, unreadable or foreign manifest restores nothing.
    virtual QFuture<void> restoreProjectSnapshot(const QString& projectId, const QString& projectsFolder);

    // Forgets the project's tiles for the rest of the process and deletes its snapshot (unless
    // the manifest names another id). Fails when the files cannot be removed.
    virtual QFuture<void> deleteProjectSnapshot(const QString& projectId, const QString& projectsFolder);

private:
    struct ProjectTiles {
        std::map<QString, MapCacheEntry> entries;
        std::map<QString, std::function<void()>> retains;
        int64_t revision = 0;
        std::optional<int64_t> savedRevision;
    };

    QFuture<void> writeSnapshot(const QString& projectId, const QString& projectsFolder,
                                std::vector<MapCacheEntry> entries, int64_t revision);
    void releaseRetain(const QString& projectId, const QString& key);

    QString cacheFolder_;
    CacheMaintenance* maintenance_;
    std::map<QString, ProjectTiles> projects_;
    int64_t revisionCounter_ = 0;
    QFuture<void> saveChain_;  // the latest queued save; never fails
    std::set<QString> deletedIds_;
    QObject context_;  // continuations end with the registry
};

// "<projects folder>/<safe id>.mapcache" and "<projects folder>/<safe id>.mapcache.json".
QString mapCacheSnapshotFolder(const QString& projectsFolder, const QString& projectId);
QString mapCacheManifestFile(const QString& projectsFolder, const QString& projectId);

}  // namespace orvelle
