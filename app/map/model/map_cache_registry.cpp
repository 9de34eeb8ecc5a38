/*
 * Tracks which tiles each project uses and moves their files between the tile cache and the
 * project's snapshot. recordTile adds an entry and raises the project's revision; a save copies
 * entries and revision at the call, waits its turn in saveChain_, writes on a pool thread, then
 * marks that revision saved and drops the pins. A restore feeds the manifest's tiles back through
 * recordTile. A delete marks the id first, so saves still waiting write nothing and restores still
 * reading register nothing. Pool work gets copies of what it needs and touches no member.
 */
#include "map/model/map_cache_registry.h"

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <memory>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "core/file_system_error.h"
#include "core/path_join.h"
#include "core/project_file_name.h"
#include "util/model/cache_maintenance.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

// A tile file that holds something: an empty one is what a cut write leaves, and counts as absent.
bool holdsTileFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// The manifest at `path` is one that another project id wrote (ids can share a safe name). A
// manifest that cannot be read restores nothing for anybody, so replacing or removing it loses
// nothing.
bool manifestOfAnotherProject(const QString& path, const QString& projectId) {
    const std::optional<std::string> text = readSmallFileBytes(path, kMaxMapCacheManifestBytes);
    if (!text) {
        return false;
    }
    const std::optional<MapCacheManifest> manifest = readMapCacheManifest(*text);
    // A manifest without a text id also counts as another project's, since an empty optional
    // equals no string.
    return manifest && manifest->projectId != projectId;
}

// Copies the tiles of `entries` that the snapshot lacks into it and writes the manifest of every
// entry whose tile the snapshot now holds. Answers whether every entry is in it; a manifest of
// another id is not replaced (answers false). Throws FileSystemError. Pool thread.
bool writeSnapshotFiles(const QString& cacheFolder, const QString& snapshotFolder, const QString& manifestPath,
                        const QString& projectId, const std::vector<MapCacheEntry>& entries) {
    // Checked before any folder or file is made, so a snapshot of another id stays untouched.
    if (manifestOfAnotherProject(manifestPath, projectId)) {
        return false;
    }
    createFolders(snapshotFolder);
    std::vector<MapCacheEntry> listed;
    listed.reserve(entries.size());
    for (const MapCacheEntry& entry : entries) {
        const QString source = joinPath(cacheFolder, entry.fileName);
        const QString target = joinPath(snapshotFolder, entry.fileName);
        // A file name is the hash of its key, so a copy already there is kept without comparing
        // contents. It also serves when the cache has since lost its own file.
        if (!holdsTileFile(target)) {
            if (!holdsTileFile(source)) {
                continue;
            }
            copyFileAtomically(source, target);
        }
        listed.push_back(entry);
    }
    const std::string text = mapCacheManifestText(projectId, listed);
    // Written after the copies, so the manifest lists only files already in place; if a copy
    // throws, the earlier manifest remains.
    replaceFileAtomically(manifestPath, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // With three entries and one file missing from both folders, two are listed and the answer is
    // false, so the caller keeps its pins and a later save tries again.
    return listed.size() == entries.size();
}

struct RestoredTile {
    MapCacheManifestTile tile;
    bool present = false;
};

// The manifest's tiles, with the missing cache files copied back from the snapshot; none when
// there is nothing to restore or anything fails. Pool thread.
std::optional<std::vector<RestoredTile>> restoreSnapshotFiles(const QString& cacheFolder, const QString& snapshotFolder,
                                                              const QString& manifestPath, const QString& projectId) {
    try {
        if (!QFileInfo(manifestPath).isFile() || !QFileInfo(snapshotFolder).isDir()) {
            return std::nullopt;
        }
        const std::optional<std::string> text = readSmallFileBytes(manifestPath, kMaxMapCacheManifestBytes);
        if (!text) {
            return std::nullopt;
        }
        std::optional<MapCacheManifest> manifest = readMapCacheManifest(*text);
        // Another project whose id has the same safe form wrote this one.
        if (!manifest || manifest->projectId != projectId) {
            return std::nullopt;
        }
        createFolders(cacheFolder);
        std::vector<RestoredTile> restored;
        restored.reserve(manifest->tiles.size());
        for (MapCacheManifestTile& tile : manifest->tiles) {
            const QString copy = joinPath(snapshotFolder, tile.fileName);
            const bool present = holdsTileFile(copy);
            if (present) {
                const QString cached = joinPath(cacheFolder, tile.fileName);
                if (!holdsTileFile(cached)) {
                    copyFileAtomically(copy, cached);
                }
            }
            // A tile missing from the snapshot is still passed on, marked absent. The move comes
            // last because the paths above need tile.fileName.
            restored.push_back(RestoredTile{std::move(tile), present});
        }
        return restored;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Removes the snapshot unless its manifest names another id. Throws FileSystemError. Pool thread.
void removeSnapshotFiles(const QString& snapshotFolder, const QString& manifestPath, const QString& projectId) {
    if (manifestOfAnotherProject(manifestPath, projectId)) {
        return;
    }
    std::error_code error;
    const std::filesystem::path manifest(QFile::encodeName(manifestPath).toStdString());
    // A file that does not exist is no error here, so deleting a project that was never saved
    // succeeds. The manifest goes first: if the folder then cannot be removed, what is left is not
    // restored.
    std::filesystem::remove(manifest, error);
    if (error) {
        throw FileSystemError::fromErrno("Could not delete file", manifestPath.toStdString(), error.value());
    }
    const std::filesystem::path folder(QFile::encodeName(snapshotFolder).toStdString());
    // remove_all takes links as links: nothing outside the snapshot is reached through one.
    std::filesystem::remove_all(folder, error);
    if (error) {
        throw FileSystemError::fromErrno("Could not delete folder", snapshotFolder.toStdString(), error.value());
    }
}

}  // namespace

QString mapCacheSnapshotFolder(const QString& projectsFolder, const QString& projectId) {
    return joinPath(projectsFolder, sanitizeProjectFileName(projectId) + QStringLiteral(".mapcache"));
}

QString mapCacheManifestFile(const QString& projectsFolder, const QString& projectId) {
    return joinPath(projectsFolder, sanitizeProjectFileName(projectId) + QStringLiteral(".mapcache.json"));
}

// `maintenance` is not owned and has to outlive the calls to recordTile. The chain starts as a
// finished future because a default-made QFuture counts as cancelled, and the continuation in
// deleteProjectSnapshot would not run on it.
MapCacheRegistry::MapCacheRegistry(QString cacheFolder, CacheMaintenance* maintenance)
    : cacheFolder_(std::move(cacheFolder)), maintenance_(maintenance), saveChain_(QtFuture::makeReadyFuture()) {}

MapCacheRegistry::MapCacheRegistry() : MapCacheRegistry(appDataSubdirectory(QStringLiteral("map_cache"))) {}

MapCacheRegistry::~MapCacheRegistry() {
    for (auto& [id, project] : projects_) {
        for (auto& [key, release] : project.retains) {
            release();
        }
    }
}

void MapCacheRegistry::recordTile(const MapTileCoord& coord, const QString& file, const QString& projectId) {
    if (projectId.isEmpty() || deletedIds_.contains(projectId)) {
        return;
    }
    ProjectTiles& project = projects_[projectId];
    const QString key = coord.key();
    // A repeat stops before pinning, since a second pin would overwrite the first one's release
    // function. A tile that was saved and is shown again is therefore not pinned anew.
    if (project.entries.contains(key)) {
        return;
    }
    if (maintenance_ != nullptr) {
        project.retains[key] = maintenance_->retainFile(file);
    }
    const QFileInfo info(file);
    const int64_t bytes = info.isFile() ? info.size() : 0;
    // The file name comes from the address, not from `file`, which a restore points into the
    // snapshot.
    project.entries.emplace(key, MapCacheEntry{key, coord.fileName(), coord, bytes});
    // One counter serves all projects: A's first tile gives 1, B's gives 2, A's next gives 3.
    project.revision = ++revisionCounter_;
}

std::vector<MapCacheEntry> MapCacheRegistry::entriesFor(const QString& projectId) const {
    std::vector<MapCacheEntry> entries;
    const auto found = projects_.find(projectId);
    if (found != projects_.end()) {
        for (const auto& [key, entry] : found->second.entries) {
            entries.push_back(entry);
        }
    }
    return entries;
}

void MapCacheRegistry::releaseRetain(const QString& projectId, const QString& key) {
    const auto project = projects_.find(projectId);
    if (project == projects_.end()) {
        return;
    }
    const auto retain = project->second.retains.find(key);
    if (retain != project->second.retains.end()) {
        // Taken out of the map before the call, so it runs once even if the release leads back
        // here.
        std::function<void()> release = std::move(retain->second);
        project->second.retains.erase(retain);
        release();
    }
}

QFuture<void> MapCacheRegistry::saveProjectSnapshot(const QString& projectId, const QString& projectsFolder) {
    // Entries and revision are read together now; a tile recorded while the save waits belongs to
    // a later one.
    std::vector<MapCacheEntry> entries = entriesFor(projectId);
    const auto project = projects_.find(projectId);
    const int64_t revision = project == projects_.end() ? 0 : project->second.revision;

    // `done` carries the outcome to the caller, while `link` only marks the end of this save for
    // the next one in line.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    auto link = std::make_shared<QPromise<void>>();
    link->start();
    const QFuture<void> earlier = saveChain_;
    saveChain_ = link->future();
    whenFutureEnds<void>(earlier, &context_,
                         [this, done, link, projectId, projectsFolder, entries = std::move(entries), revision](QFuture<void>) {
                             whenFutureEnds<void>(writeSnapshot(projectId, projectsFolder, entries, revision), &context_,
                                                  [done, link](QFuture<void> written) {
                                                      settlePromiseFrom(*done, std::move(written));
                                                      // Finished after a failed write too, so one failure
                                                      // does not stop the saves behind it.
                                                      link->finish();
                                                  });
                         });
    return done->future();
}

QFuture<void> MapCacheRegistry::writeSnapshot(const QString& projectId, const QString& projectsFolder,
                                              std::vector<MapCacheEntry> entries, int64_t revision) {
    // Looked up when the save's turn comes, so a delete made since it was queued counts. With no
    // entries the disk is left as it is.
    if (deletedIds_.contains(projectId) || entries.empty()) {
        return QtFuture::makeReadyFuture();
    }
    const auto project = projects_.find(projectId);
    // -1 stands for never completely saved and is below every revision. Two saves queued at
    // revision 5: the first sets 5, the second finds 5 >= 5 and finishes without writing.
    const int64_t saved = project == projects_.end() ? -1 : project->second.savedRevision.value_or(-1);
    if (saved >= revision) {
        return QtFuture::makeReadyFuture();
    }
    QFuture<bool> written = QtConcurrent::run([cacheFolder = cacheFolder_,
                                               snapshotFolder = mapCacheSnapshotFolder(projectsFolder, projectId),
                                               manifest = mapCacheManifestFile(projectsFolder, projectId), projectId,
                                               entries] {
        return writeSnapshotFiles(cacheFolder, snapshotFolder, manifest, projectId, entries);
    });
    // Skipped when the write throws; the failure then passes to the returned future and the pins
    // stay.
    return written.then(&context_, [this, projectId, revision, entries = std::move(entries)](bool complete) {
        if (!complete || deletedIds_.contains(projectId)) {
            return;
        }
        // The revision that was written, not the current one: a tile recorded during the write has
        // raised project.revision, so the next save still runs.
        projects_[projectId].savedRevision = revision;
        // The snapshot holds its own copies now, so the tile cache may trim these files.
        for (const MapCacheEntry& entry : entries) {
            releaseRetain(projectId, entry.key);
        }
    });
}

QFuture<void> MapCacheRegistry::restoreProjectSnapshot(const QString& projectId, const QString& projectsFolder) {
    QFuture<std::optional<std::vector<RestoredTile>>> read =
        QtConcurrent::run([cacheFolder = cacheFolder_, snapshotFolder = mapCacheSnapshotFolder(projectsFolder, projectId),
                           manifest = mapCacheManifestFile(projectsFolder, projectId), projectId] {
            return restoreSnapshotFiles(cacheFolder, snapshotFolder, manifest, projectId);
        });
    const QString snapshotFolder = mapCacheSnapshotFolder(projectsFolder, projectId);
    return read.then(&context_, [this, projectId, snapshotFolder](std::optional<std::vector<RestoredTile>> restored) {
        if (!restored || projectId.isEmpty() || deletedIds_.contains(projectId)) {
            return;
        }
        bool allPresent = true;
        std::set<QString> seen;
        for (const RestoredTile& entry : *restored) {
            if (entry.tile.coord) {
                recordTile(*entry.tile.coord, joinPath(snapshotFolder, entry.tile.fileName), projectId);
            }
            seen.insert(entry.tile.key);
            allPresent = allPresent && entry.present;
            // A restored tile is safe in the snapshot and pins nothing.
            releaseRetain(projectId, entry.tile.key);
        }
        ProjectTiles& project = projects_[projectId];
        bool everySeen = true;
        // A tile recorded before the restore ended may be missing from the manifest. If that lists
        // a and b while c is registered too, savedRevision is left alone, so the next save writes
        // c.
        for (const auto& [key, entry] : project.entries) {
            everySeen = everySeen && seen.contains(key);
        }
        if (allPresent && everySeen) {
            project.savedRevision = project.revision;
        }
    });
}

QFuture<void> MapCacheRegistry::deleteProjectSnapshot(const QString& projectId, const QString& projectsFolder) {
    // Set at the call, not in the continuation, so recordTile and saves still waiting ignore the
    // id from now on.
    deletedIds_.insert(projectId);
    // After every save queued so far, so none of this project's runs once its files are gone.
    return saveChain_
        .then(&context_,
              [this, projectId, projectsFolder] {
                  const auto project = projects_.find(projectId);
                  if (project != projects_.end()) {
                      for (auto& [key, release] : project->second.retains) {
                          release();
                      }
                      projects_.erase(project);
                  }
                  // Returning a future from the continuation nests one in another; unwrap() below
                  // flattens it, so the caller sees the end of the removal and its failure.
                  return QtConcurrent::run([snapshotFolder = mapCacheSnapshotFolder(projectsFolder, projectId),
                                            manifest = mapCacheManifestFile(projectsFolder, projectId), projectId] {
                      removeSnapshotFiles(snapshotFolder, manifest, projectId);
                  });
              })
        .unwrap();
}

}  // namespace orvelle
