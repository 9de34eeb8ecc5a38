#pragma once

#include <QFuture>
#include <QString>

namespace orvelle {

// The shared registry of cached map tiles per project, as the project library sees it: the
// library asks it to snapshot a project's tiles beside the project after a save, to restore them
// when the project opens, and to drop them when the project is deleted. Snapshots are the files
// "<stem>.mapcache.json" and "<stem>.mapcache" beside the project's main file.
//
// This is the interface the project library calls; until the map tile cache exists, every call
// completes at once and does nothing. Called on the UI thread; the futures may finish on any.
class MapCacheRegistry {
public:
    MapCacheRegistry() = default;
    virtual ~MapCacheRegistry() = default;
    MapCacheRegistry(const MapCacheRegistry&) = delete;
    MapCacheRegistry& operator=(const MapCacheRegistry&) = delete;

    // Queues the writing of the project's tile snapshot after every earlier one; completes when
    // it is written. May fail.
    virtual QFuture<void> saveProjectSnapshot(const QString& projectId, const QString& projectsFolder);

    // Registers the tiles of the project's snapshot again; ignores its own failures.
    virtual QFuture<void> restoreProjectSnapshot(const QString& projectId, const QString& projectsFolder);

    // Forgets the project's tiles and deletes its snapshot; failures are raised.
    virtual QFuture<void> deleteProjectSnapshot(const QString& projectId, const QString& projectsFolder);
};

}  // namespace orvelle
