/*
 * Checks how a registry of cached map tiles tracks which project showed which tile, and how it
 * saves, restores and deletes a project's own copies of them. Each test works on a rig holding one
 * temporary folder, a shared maintenance object and a registry over both. Registering a tile pins
 * its cache file in the maintenance object, and a complete save copies the files, writes a JSON
 * manifest beside the copies and releases the pins. Saves, restores and deletes return futures, so
 * the tests await them before they look at the disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/json_text.h"
#include "core/json_write.h"
#include "map/model/map_cache_registry.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "util/model/cache_maintenance.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The tiles differ only in x, so a number names one: `registryTile(1)` has the key
// "outdoor/14/1/77@2".
MapTileCoord registryTile(int x) {
    return MapTileCoord{QStringLiteral("outdoor"), 14, x, 77, 2};
}

// Creates missing parent folders first, since opening a file for writing does not. A failed
// assertion returns from this helper alone, and the calling test goes on.
void writeRegistryFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// An absent file and an empty one both read as empty bytes, so tests that care about absence ask
// `QFileInfo::exists` instead.
QByteArray readRegistryFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A tile cache and a projects folder in one temporary folder, with a registry over them.
struct RegistryRig {
    RegistryRig() : registry(cache(), &maintenance) {}

    QString cache() const { return folder.file(QStringLiteral("map_cache")); }
    QString projects() const { return folder.file(QStringLiteral("projects")); }
    QString cacheFile(const MapTileCoord& coord) const { return cache() + "/" + coord.fileName(); }
    // A tile file in the cache, and the tile registered for `projectId`.
    void showTile(const MapTileCoord& coord, const QString& projectId) {
        // An existing file is kept, so showing a tile twice does not change its bytes. The key is
        // part of the content, which makes each tile's copy distinguishable from the others.
        if (!QFileInfo::exists(cacheFile(coord))) {
            writeRegistryFile(cacheFile(coord), "tile " + coord.key().toUtf8());
        }
        registry.recordTile(coord, cacheFile(coord), projectId);
    }
    Json manifestOf(const QString& projectId) const {
        return parseJsonText(readRegistryFile(mapCacheManifestFile(projects(), projectId)).toStdString());
    }

    // The order of these members matters: they are built from top to bottom, and the registry's
    // initializer calls `cache()`, which reads `folder`, and passes the address of `maintenance`.
    TempFolder folder;
    CacheMaintenance maintenance;
    MapCacheRegistry registry;
};

}  // namespace

TEST(MapCacheRegistry, ATileIsRegisteredOncePerProjectAndSavedOnceUntilANewOneArrives) {
    RegistryRig rig;
    const QString project = QStringLiteral("project-1");
    rig.showTile(registryTile(2), project);
    rig.showTile(registryTile(1), project);
    rig.showTile(registryTile(2), project);
    // A tile recorded with an empty project id must not turn up among this project's entries.
    rig.registry.recordTile(registryTile(9), rig.cacheFile(registryTile(9)), QString());
    const std::vector<MapCacheEntry> entries = rig.registry.entriesFor(project);
    ASSERT_EQ(entries.size(), 2u);
    // Entries do not come in the order of registration: tile 2 was shown first, yet tile 1 leads
    // the list. The manifest below has the same order.
    EXPECT_EQ(entries[0].key, registryTile(1).key());
    // The size is that of the cache file, here the 22 bytes of "tile outdoor/14/1/77@2".
    EXPECT_EQ(entries[0].bytes, readRegistryFile(rig.cacheFile(registryTile(1))).size());
    EXPECT_TRUE(rig.maintenance.isRetained(rig.cacheFile(registryTile(1))));
    EXPECT_TRUE(rig.registry.entriesFor(QStringLiteral("other")).empty());

    awaitFuture(rig.registry.saveProjectSnapshot(project, rig.projects()));
    const Json manifest = rig.manifestOf(project);
    EXPECT_EQ(manifest["schemaVersion"], 1);
    EXPECT_EQ(manifest["projectId"], "project-1");
    EXPECT_EQ(manifest["tileCount"], 2);
    EXPECT_EQ(manifest["tiles"][0], entries[0].toJson());
    EXPECT_EQ(manifest["tiles"][1]["key"], registryTile(2).key().toStdString());
    const QString snapshot = mapCacheSnapshotFolder(rig.projects(), project);
    EXPECT_EQ(readRegistryFile(snapshot + "/" + entries[1].fileName), readRegistryFile(rig.cacheFile(registryTile(2))));
    // Exactly the two tile files: the manifest lies beside this folder, not in it.
    EXPECT_EQ(QDir(snapshot).entryList(QDir::Files).size(), 2);
    // Saved copies: the cache may trim its files now.
    EXPECT_FALSE(rig.maintenance.isRetained(rig.cacheFile(registryTile(1))));

    // Nothing new: the second save writes nothing.
    QFile::remove(mapCacheManifestFile(rig.projects(), project));
    awaitFuture(rig.registry.saveProjectSnapshot(project, rig.projects()));
    // The manifest was removed by hand, so a save that wrote anything would have brought it back.
    EXPECT_FALSE(QFileInfo::exists(mapCacheManifestFile(rig.projects(), project)));
    // A new tile: saved again, with every tile.
    rig.showTile(registryTile(3), project);
    awaitFuture(rig.registry.saveProjectSnapshot(project, rig.projects()));
    EXPECT_EQ(rig.manifestOf(project)["tileCount"], 3);
}

TEST(MapCacheRegistry, ATileGoneFromTheCacheIsLeftOutAndKeepsThePinsForTheNextSave) {
    RegistryRig rig;
    const QString project = QStringLiteral("p");
    rig.showTile(registryTile(1), project);
    rig.registry.recordTile(registryTile(2), rig.cacheFile(registryTile(2)), project);  // no file
    // An empty cache file is a cut write: absent too.
    writeRegistryFile(rig.cacheFile(registryTile(3)), QByteArray());
    rig.registry.recordTile(registryTile(3), rig.cacheFile(registryTile(3)), project);
    awaitFuture(rig.registry.saveProjectSnapshot(project, rig.projects()));
    // Three tiles are registered, but only tile 1 has a file with content, so it alone is counted.
    EXPECT_EQ(rig.manifestOf(project)["tileCount"], 1);
    // Tile 1 has been copied, yet it stays pinned because the project's snapshot is still
    // incomplete.
    EXPECT_TRUE(rig.maintenance.isRetained(rig.cacheFile(registryTile(1))));
    // The tiles arrive: the next save completes the snapshot.
    writeRegistryFile(rig.cacheFile(registryTile(2)), "two");
    writeRegistryFile(rig.cacheFile(registryTile(3)), "three");
    // No tile was registered since the last save. The project must still count as unsaved after a
    // partial one, or this call would skip it as unchanged.
    awaitFuture(rig.registry.saveProjectSnapshot(project, rig.projects()));
    EXPECT_EQ(rig.manifestOf(project)["tileCount"], 3);
    EXPECT_FALSE(rig.maintenance.isRetained(rig.cacheFile(registryTile(1))));
    // Hidden files are listed too, so a temporary file left behind by a save would show up here.
    EXPECT_EQ(QDir(rig.projects()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.mapcache.json"});
}

TEST(MapCacheRegistry, OddIdsGetSafeNamesAndTheirManifestKeepsTheId) {
    RegistryRig rig;
    // Slash, colon, space and backslash each become an underscore in file names, so the original
    // id can be read only from the manifest.
    for (const QString& id : {QStringLiteral("a/b"), QStringLiteral("c:d e\\f")}) {
        SCOPED_TRACE(id.toStdString());
        rig.showTile(registryTile(1), id);
        awaitFuture(rig.registry.saveProjectSnapshot(id, rig.projects()));
        EXPECT_EQ(rig.manifestOf(id)["projectId"], id.toStdString());
    }
    EXPECT_TRUE(QFileInfo(rig.projects() + "/a_b.mapcache.json").isFile());
    EXPECT_TRUE(QFileInfo(rig.projects() + "/a_b.mapcache").isDir());
    EXPECT_TRUE(QFileInfo(rig.projects() + "/c_d_e_f.mapcache.json").isFile());
}

TEST(MapCacheRegistry, RestoreRegistersValidTilesCopiesThemBackAndLeavesTheProjectSaved) {
    RegistryRig rig;
    const QString project = QStringLiteral("trip");
    rig.showTile(registryTile(1), project);
    rig.showTile(registryTile(2), project);
    awaitFuture(rig.registry.saveProjectSnapshot(project, rig.projects()));
    const QByteArray tileOne = readRegistryFile(rig.cacheFile(registryTile(1)));

    // Elements that fail the checks, added to the saved manifest.
    Json manifest = rig.manifestOf(project);
    const MapCacheEntry good = rig.registry.entriesFor(project)[0];
    Json upper = good.toJson();
    // Upper-casing also changes the suffix, which is put back so that only the hash part differs
    // from the lower-case hex name.
    upper["fileName"] = good.fileName.toUpper().replace(".TILE", ".tile").toStdString();
    Json wrongHash = good.toJson();
    // The key now says y 78 while the file name is still the hash of the key with y 77.
    wrongHash["key"] = "outdoor/14/1/78@2";
    Json zoomTooHigh = good.toJson();
    const QString deepKey = QStringLiteral("outdoor/31/1/77@2");
    zoomTooHigh["key"] = deepKey.toStdString();
    // The name is derived from the new key and `z` agrees with it, so the zoom is the only thing
    // left to reject.
    zoomTooHigh["fileName"] = mapTileFileNameOf(deepKey).toStdString();
    zoomTooHigh["z"] = 31;
    Json fractional = good.toJson();
    fractional["x"] = 1.5;
    manifest["tiles"].push_back(upper);
    manifest["tiles"].push_back(wrongHash);
    manifest["tiles"].push_back(zoomTooHigh);
    // Its file is in the snapshot, so it is copied back, but a zoom of 31 is not registered.
    writeRegistryFile(mapCacheSnapshotFolder(rig.projects(), project) + "/" + mapTileFileNameOf(deepKey), "deep");
    manifest["tiles"].push_back(fractional);
    manifest["tiles"].push_back("not an object");
    writeRegistryFile(mapCacheManifestFile(rig.projects(), project), QByteArray::fromStdString(dumpJson(manifest, 2)));

    // A new process: an empty cache and a new registry.
    QDir(rig.cache()).removeRecursively();
    MapCacheRegistry reopened(rig.cache(), &rig.maintenance);
    awaitFuture(reopened.restoreProjectSnapshot(project, rig.projects()));
    const std::vector<MapCacheEntry> restored = reopened.entriesFor(project);
    // Of the seven elements in the manifest, only the two that the save wrote are registered.
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0].coord, registryTile(1));
    EXPECT_EQ(readRegistryFile(rig.cacheFile(registryTile(1))), tileOne);
    // Tiles 1 and 2 plus the zoom 31 file, which is copied but not registered.
    EXPECT_EQ(QDir(rig.cache()).entryList(QDir::Files).size(), 3);
    // Restored tiles pin nothing, and an unchanged project is not saved again.
    EXPECT_FALSE(rig.maintenance.isRetained(rig.cacheFile(registryTile(1))));
    QFile::remove(mapCacheManifestFile(rig.projects(), project));
    awaitFuture(reopened.saveProjectSnapshot(project, rig.projects()));
    EXPECT_FALSE(QFileInfo::exists(mapCacheManifestFile(rig.projects(), project)));

    // A manifest that is no JSON restores nothing.
    writeRegistryFile(mapCacheManifestFile(rig.projects(), QStringLiteral("broken")), "{\"tiles\": [");
    // With the snapshot folder present, the unreadable manifest is the only obstacle to a restore.
    QDir().mkpath(mapCacheSnapshotFolder(rig.projects(), QStringLiteral("broken")));
    awaitFuture(reopened.restoreProjectSnapshot(QStringLiteral("broken"), rig.projects()));
    EXPECT_TRUE(reopened.entriesFor(QStringLiteral("broken")).empty());
}

TEST(MapCacheRegistry, ADeleteWaitsForTheSavesQueuedBeforeItAndEndsTheProject) {
    RegistryRig rig;
    const QString project = QStringLiteral("gone");
    rig.showTile(registryTile(1), project);
    awaitFuture(rig.registry.saveProjectSnapshot(project, rig.projects()));
    rig.showTile(registryTile(2), project);
    // Neither call is awaited before the other is made. If the delete overtook the save, the save
    // would write the manifest and folder again after their removal.
    auto save = rig.registry.saveProjectSnapshot(project, rig.projects());
    auto removal = rig.registry.deleteProjectSnapshot(project, rig.projects());
    awaitFuture(save);
    awaitFuture(removal);
    EXPECT_FALSE(QFileInfo::exists(mapCacheManifestFile(rig.projects(), project)));
    EXPECT_FALSE(QFileInfo::exists(mapCacheSnapshotFolder(rig.projects(), project)));
    EXPECT_TRUE(rig.registry.entriesFor(project).empty());
    // Tile 2 was shown after the first save and so was pinned again; the pin must not outlive the
    // project.
    EXPECT_FALSE(rig.maintenance.isRetained(rig.cacheFile(registryTile(2))));
    // Deleted for the rest of the process.
    rig.showTile(registryTile(3), project);
    EXPECT_TRUE(rig.registry.entriesFor(project).empty());
    awaitFuture(rig.registry.saveProjectSnapshot(project, rig.projects()));
    EXPECT_FALSE(QFileInfo::exists(mapCacheSnapshotFolder(rig.projects(), project)));
}

TEST(MapCacheRegistry, AnotherIdsSnapshotUnderTheSameSafeNameIsLeftAlone) {
    RegistryRig rig;
    const QString owner = QStringLiteral("a/b");
    // Both ids turn into the safe name "a_b", so they share one manifest path and one folder. The
    // `projectId` inside the manifest tells whose they are.
    const QString colliding = QStringLiteral("a:b");
    rig.showTile(registryTile(1), owner);
    awaitFuture(rig.registry.saveProjectSnapshot(owner, rig.projects()));
    const QByteArray ownersManifest = readRegistryFile(mapCacheManifestFile(rig.projects(), owner));

    rig.showTile(registryTile(2), colliding);
    awaitFuture(rig.registry.saveProjectSnapshot(colliding, rig.projects()));
    // A fresh registry knows neither project, so what it restores can come only from the disk.
    MapCacheRegistry reopened(rig.cache(), &rig.maintenance);
    awaitFuture(reopened.restoreProjectSnapshot(colliding, rig.projects()));
    EXPECT_TRUE(reopened.entriesFor(colliding).empty());
    awaitFuture(reopened.deleteProjectSnapshot(colliding, rig.projects()));

    // The save, restore and delete for the other id have all run by now, and the owner's manifest
    // must be the same byte for byte.
    EXPECT_EQ(readRegistryFile(mapCacheManifestFile(rig.projects(), owner)), ownersManifest);
    EXPECT_TRUE(QFileInfo(mapCacheSnapshotFolder(rig.projects(), owner) + "/" + registryTile(1).fileName()).isFile());
    awaitFuture(reopened.restoreProjectSnapshot(owner, rig.projects()));
    // Deleting "a:b" ended only that id in this registry; "a/b" can still be restored although the
    // safe names are equal.
    EXPECT_EQ(reopened.entriesFor(owner).size(), 1u);
}
