#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <memory>

#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "timeline_panel/model/ffmpeg_filmstrip_frame_extractor.h"
#include "timeline_panel/paint/timeline_filmstrip_cache.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::ScopedEnvironment;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;

namespace {

// Size and modification time are made up, even for clips that exist on disk; the duration matches
// the four seconds of the clips the rig makes.
FilmstripAssetIdentity flatFilmstripAsset(const std::string& path, std::optional<std::string> poster = std::nullopt) {
    return FilmstripAssetIdentity{.filePath = path,
                                  .fileSizeBytes = 1000,
                                  .fileMtimeMs = 7,
                                  .durationMs = 4000.0,
                                  .thumbnailPath = std::move(poster)};
}

std::vector<int64_t> filmstripTimes(int count, int64_t stepMs) {
    std::vector<int64_t> times;
    for (int i = 0; i < count; ++i) times.push_back(i * stepMs);
    return times;
}

// The real FFmpeg extractor over a registry that counts the batches it starts and how many run at
// once.
struct FilmstripPumpRig {
    // The order of these members matters: each is built from ones above it, and destruction runs
    // the other way, so the cache goes before the extractor it points to, and the folder goes
    // last.
    TempFolder folder;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry{reporting};
    FfmpegFilmstripFrameExtractor frames{registry};
    std::unique_ptr<TimelineFilmstripCache> cache;
    int batches = 0;
    int running = 0;
    int mostAtOnce = 0;

    FilmstripPumpRig() {
        cache = std::make_unique<TimelineFilmstripCache>(
            TimelineFilmstripCache::Services{.frames = &frames, .folder = folder.file(QStringLiteral("tiles"))});
        // Connected before any tile is requested, so no batch start is missed.
        QObject::connect(&registry, &SubprocessRegistry::launchedChildStarted, [this] {
            ++batches;
            // Counts the new child first, so one batch alone already gives 1.
            mostAtOnce = std::max(mostAtOnce, ++running);
        });
        QObject::connect(&registry, &SubprocessRegistry::launchedChildEnded, [this] { --running; });
    }
    std::string clip(const char* name) {
        return orvelle::testing::makeFfmpegClip(
            folder, name, {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=4", "-c:v", "libx264"});
    }
    // Tiles count as settled once they are all in memory; a file on disk is not enough.
    bool settled(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            if (!cache->memoryTile(key)) return false;
        }
        return true;
    }
};

// Keys come out in the order of the times, so keys[i] belongs to times[i].
std::vector<std::string> filmstripKeys(const FilmstripAssetIdentity& identity, int height,
                                       const std::vector<int64_t>& times) {
    std::vector<std::string> keys;
    for (int64_t time : times) keys.push_back(TimelineFilmstripCache::memoryKey(identity.key(), "", height, time));
    return keys;
}

// Counts the parts left in the tile folder each time a batch is handed over; makes nothing.
class PartCountingFilmstripExtractor : public FilmstripFrameExtractor {
public:
    explicit PartCountingFilmstripExtractor(QString folder) : folder_(std::move(folder)) {}
    QFuture<std::vector<bool>> extractFrames(const std::vector<FilmstripFrameRequest>& requests, int,
                                             FilmstripCancelled, const QString&) override {
        // Looks at the folder inside the call, so the count is that of the moment of handover. The
        // future is ready at once with one false per request, meaning that no frame was made.
        partsAtBatches.push_back(QDir(folder_).entryList({QStringLiteral("*.part")}, QDir::Files).size());
        return QtFuture::makeReadyFuture(std::vector<bool>(requests.size(), false));
    }
    std::vector<qsizetype> partsAtBatches;

private:
    QString folder_;
};

}  // namespace

TEST(TimelineFilmstripCache, WantsAreCountedPerOwnerAndQueuedOnce) {
    TempFolder folder;
    TimelineFilmstripCache cache({.folder = folder.path()});
    const FilmstripAssetIdentity asset = flatFilmstripAsset("/m/a.mp4");
    const std::string key = TimelineFilmstripCache::memoryKey(asset.key(), "", 64, 1000);
    // Only the address of such an int is used, as the identity of an owner; its value means
    // nothing.
    int first = 0;
    int second = 0;
    cache.requestTiles(asset, 64, {0, 1000}, &first);
    cache.requestTiles(asset, 64, {0, 1000}, &first);  // the same layout again
    EXPECT_EQ(cache.wantCount(key), 1);
    cache.requestTiles(asset, 64, {1000, 2000}, &second);
    EXPECT_EQ(cache.wantCount(key), 2);
    // Four wants fall on three different tiles, 0, 1000 and 2000, and the shared one is queued
    // once.
    EXPECT_EQ(cache.queuedCount(), 3u);
    EXPECT_EQ(cache.assetHolds(asset.key()), 2);
    // Scrolling on drops the tiles left behind.
    cache.requestTiles(asset, 64, {2000}, &first);
    EXPECT_EQ(cache.wantCount(key), 1);
    EXPECT_EQ(cache.wantCount(TimelineFilmstripCache::memoryKey(asset.key(), "", 64, 0)), 0);
    cache.releaseOwner(&second);
    EXPECT_EQ(cache.wantCount(key), 0);
    // With its last want gone the tile leaves the queue as well, so it has no status at all.
    EXPECT_FALSE(cache.status(key).has_value());
    EXPECT_EQ(cache.assetHolds(asset.key()), 1);

    // A 360 asset wants no tile at a time without a viewport.
    FilmstripAssetIdentity spherical = flatFilmstripAsset("/m/b.insv");
    spherical.spherical = FilmstripSphericalRendering{.variant = "v1"};
    int third = 0;
    // The viewports run parallel to the times: 0 has one, 1000 has none.
    cache.requestTiles(spherical, 64, {0, 1000}, &third, {SphericalViewport(), std::nullopt});
    EXPECT_EQ(cache.wantCount(TimelineFilmstripCache::memoryKey(spherical.key(), "v1", 64, 0)), 1);
    EXPECT_EQ(cache.wantCount(TimelineFilmstripCache::memoryKey(spherical.key(), "v1", 64, 1000)), 0);
}

TEST(TimelineFilmstripCache, OnePosterPerHoldGoneWithTheLastHolder) {
    TempFolder folder;
    const QString posterPath = folder.file(QStringLiteral("poster.jpg"));
    QImage(640, 360, QImage::Format_RGB32).save(posterPath, "JPG");
    TimelineFilmstripCache cache({.folder = folder.path()});
    const FilmstripAssetIdentity asset = flatFilmstripAsset("/m/a.mp4", posterPath.toStdString());
    int first = 0;
    int second = 0;
    cache.requestTiles(asset, 64, {0}, &first);
    cache.requestTiles(asset, 64, {0}, &second);
    ASSERT_TRUE(waitUntil([&] { return cache.poster(asset.key()) != nullptr; }));
    // Lets events still waiting run first, so a second copy loaded for the second owner would show
    // up in the memory count.
    orvelle::testing::drainEvents();
    // Read scaled down to 128 px high: one poster's worth of memory, however many hold it.
    EXPECT_EQ(cache.poster(asset.key())->height(), 128);
    // 640 * 128 / 360 is 227.6, rounded to 228 px wide, at 4 bytes a pixel.
    EXPECT_EQ(cache.memoryBytes(), 228 * 128 * 4);
    cache.releaseOwner(&first);
    EXPECT_NE(cache.poster(asset.key()), nullptr);
    // Moving to another asset lets go of the first.
    cache.requestTiles(flatFilmstripAsset("/m/other.mp4"), 64, {0}, &second);
    EXPECT_EQ(cache.poster(asset.key()), nullptr);
    EXPECT_EQ(cache.memoryBytes(), 0);
}

TEST(TimelineFilmstripCache, EvictsTheLeastRecentlyUsedOnlyAboveTheBudget) {
    TempFolder folder;
    TimelineFilmstripCache cache({.folder = folder.path()});
    const FilmstripAssetIdentity asset = flatFilmstripAsset("/m/a.mp4");
    int owner = 0;
    // Twelve tiles to fill the budget and one to go over it.
    const std::vector<int64_t> times = filmstripTimes(13, 1000);
    cache.requestTiles(asset, 64, times, &owner);
    const std::vector<std::string> keys = filmstripKeys(asset, 64, times);
    // 12 pictures of 4 MiB fill the 48 MiB exactly.
    QImage big(1024, 1024, QImage::Format_RGB32);
    // QImage shares its pixels between plain copies, so copy() gives each tile 4 MiB of its own.
    // The tiles must have been requested already, since each is stored under its current want.
    for (int i = 0; i < 12; ++i) cache.storeTile(keys[i], cache.wantOf(keys[i]), big.copy());
    // Reaching the budget exactly evicts nothing.
    EXPECT_EQ(cache.memoryBytes(), TimelineFilmstripCache::kMemoryBudgetBytes);
    EXPECT_EQ(cache.memoryTileCount(), 12u);
    ASSERT_NE(cache.memoryTile(keys[0]), nullptr);  // painted: now the most recent
    cache.storeTile(keys[12], cache.wantOf(keys[12]), big.copy());
    EXPECT_EQ(cache.memoryTileCount(), 12u);
    EXPECT_NE(cache.memoryTile(keys[0]), nullptr);
    // The lookup of keys[0] made keys[1] the oldest. It is evicted although its owner still wants
    // it: a want does not keep a picture in memory.
    EXPECT_EQ(cache.memoryTile(keys[1]), nullptr);
    EXPECT_EQ(cache.memoryBytes(), TimelineFilmstripCache::kMemoryBudgetBytes);
}

TEST(TimelineFilmstripCache, AfterAReframeTheOldRenderingStandsInUntilTheNewArrives) {
    TempFolder folder;
    TimelineFilmstripCache cache({.folder = folder.path()});
    FilmstripAssetIdentity before = flatFilmstripAsset("/m/a.insv");
    before.spherical = FilmstripSphericalRendering{.variant = "old"};
    FilmstripAssetIdentity after = before;
    after.spherical->variant = "new";
    int owner = 0;
    cache.requestTiles(before, 64, {0, 2000}, &owner, {SphericalViewport(), SphericalViewport()});
    const std::string oldKey = TimelineFilmstripCache::memoryKey(before.key(), "old", 64, 2000);
    QImage old(114, 64, QImage::Format_RGB32);
    old.fill(Qt::red);
    cache.storeTile(oldKey, cache.wantOf(oldKey), old);
    // The same owner moves over to the new variant, which ends its wants for the old one; the old
    // picture still stays in memory.
    cache.requestTiles(after, 64, {0, 2000}, &owner, {SphericalViewport(), SphericalViewport()});
    EXPECT_EQ(cache.memoryTile(TimelineFilmstripCache::memoryKey(after.key(), "new", 64, 2000)), nullptr);
    // The lookup is given no variant, which is how it can find a picture of the old rendering
    // where the exact key finds none.
    const QImage* standIn = cache.nearestImage(after.key(), 64, 2000);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->pixelColor(5, 5), QColor(Qt::red));
    // The nearest earlier one stands in for a time between; a later one only when strictly closer.
    EXPECT_EQ(cache.nearestImage(after.key(), 64, 1000), standIn);
    // A picture of another tile height does not stand in.
    EXPECT_EQ(cache.nearestImage(after.key(), 128, 2000), nullptr);
}

TEST(TimelineFilmstripPump, FiftyTilesOfOneAssetGoInSevenBatchesAndTwoAssetsRunSideBySide) {
    FilmstripPumpRig rig;
    const FilmstripAssetIdentity first = flatFilmstripAsset(rig.clip("first.mp4"));
    // The last time is 49 * 80 = 3920, still inside the four-second clip.
    const std::vector<int64_t> times = filmstripTimes(50, 80);
    int owner = 0;
    rig.cache->requestTiles(first, 64, times, &owner);
    ASSERT_TRUE(waitUntil([&] { return rig.settled(filmstripKeys(first, 64, times)); }, 120000));
    // Eight tiles go in a batch, so 50 make six full batches and one of two.
    EXPECT_EQ(rig.batches, 7);
    EXPECT_EQ(rig.mostAtOnce, 1);
    EXPECT_EQ(rig.cache->memoryTile(filmstripKeys(first, 64, times)[0])->height(), 64);

    // The highest number at once is not reset; it stood at 1, so the 2 expected below must come
    // from the two assets here.
    rig.batches = 0;
    const FilmstripAssetIdentity second = flatFilmstripAsset(rig.clip("second.mp4"));
    const FilmstripAssetIdentity third = flatFilmstripAsset(rig.clip("third.mp4"));
    int secondOwner = 0;
    int thirdOwner = 0;
    // Each asset needs its own owner, because an owner that asks for another asset lets go of its
    // first.
    rig.cache->requestTiles(second, 128, filmstripTimes(16, 200), &secondOwner);
    rig.cache->requestTiles(third, 128, filmstripTimes(16, 200), &thirdOwner);
    ASSERT_TRUE(waitUntil(
        [&] {
            return rig.settled(filmstripKeys(second, 128, filmstripTimes(16, 200))) &&
                   rig.settled(filmstripKeys(third, 128, filmstripTimes(16, 200)));
        },
        120000));
    // Sixteen tiles make two batches for each asset.
    EXPECT_EQ(rig.batches, 4);
    EXPECT_EQ(rig.mostAtOnce, 2);
}

TEST(TimelineFilmstripPump, TileFilesOnDiskAreUsedAndBadOnesMadeAgain) {
    FilmstripPumpRig rig;
    const FilmstripAssetIdentity asset = flatFilmstripAsset(rig.clip("clip.mp4"));
    // The tile files are planted before the first request, so the folder has to exist already.
    QDir().mkpath(rig.cache->folder());
    const auto path = [&](int64_t time) { return rig.cache->tilePath(asset.key(), time, 64, ""); };
    QImage good(114, 64, QImage::Format_RGB32);
    good.fill(Qt::green);
    ASSERT_TRUE(good.save(path(0), "JPG"));
    // A truncated JPEG and one far too wide for a tile.
    QImage(114, 64, QImage::Format_RGB32).save(path(1000), "JPG");
    QFile truncated(path(1000));
    ASSERT_TRUE(truncated.open(QIODevice::ReadWrite));
    // Keeps the start of the file, so it still looks like a JPEG but ends in the middle of its
    // data.
    truncated.resize(truncated.size() / 3);
    truncated.close();
    ASSERT_TRUE(QImage(4000, 64, QImage::Format_RGB32).save(path(2000), "JPG"));
    int owner = 0;
    const std::vector<int64_t> times{0, 1000, 2000};
    rig.cache->requestTiles(asset, 64, times, &owner);
    ASSERT_TRUE(waitUntil([&] { return rig.settled(filmstripKeys(asset, 64, times)); }, 60000));
    // The two bad tiles share one batch.
    EXPECT_EQ(rig.batches, 1);
    // The plain green shows that this picture came from the planted file and not from the clip.
    EXPECT_EQ(rig.cache->memoryTile(filmstripKeys(asset, 64, times)[0])->pixelColor(10, 10).green(), 255);
    for (int64_t time : {1000, 2000}) {
        // Read from disk again, to show that the bad files themselves were replaced and not just
        // the pictures in memory.
        const QImage remade(path(time));
        EXPECT_EQ(remade.height(), 64) << time;
        EXPECT_LT(remade.width(), 200) << time;
    }
}

TEST(TimelineFilmstripPump, PlaybackStopsTheBatchAndRequeuesItsTilesUntilItEnds) {
    FilmstripPumpRig rig;
    // The clip has to be made before the environment is changed, while FFmpeg is still the real
    // one.
    const FilmstripAssetIdentity asset = flatFilmstripAsset(rig.clip("clip.mp4"));
    // Held by pointer so that the change can be ended in the middle of the test.
    auto environment = std::make_unique<ScopedEnvironment>();
    environment->set("FFMPEG_BINARY_PATH", orvelle::testing::builtProgram(QStringLiteral("fake_ffmpeg")));
    environment->set("FAKE_FFMPEG_SLEEP_MS", QStringLiteral("30000"));
    int owner = 0;
    const std::vector<int64_t> times{0, 1000};
    const std::vector<std::string> keys = filmstripKeys(asset, 64, times);
    rig.cache->requestTiles(asset, 64, times, &owner);
    // Playback must start while a batch is running, or there would be nothing to stop.
    ASSERT_TRUE(waitUntil([&] { return rig.running == 1; }));
    rig.cache->setPlaybackActive(true);
    ASSERT_TRUE(waitUntil([&] { return rig.running == 0 && !rig.cache->pumping(); }, 5000));
    // A stopped batch does not count as failed: its tiles go back to waiting, and no new run is
    // scheduled while playback lasts.
    for (const std::string& key : keys) EXPECT_EQ(rig.cache->status(key), TileStatus::queued);
    EXPECT_FALSE(rig.cache->pumpScheduled());
    // Playback stops: the same tiles come, from the real FFmpeg this time.
    environment.reset();
    rig.cache->setPlaybackActive(false);
    ASSERT_TRUE(waitUntil([&] { return rig.settled(keys); }, 60000));
    // One batch that was stopped and one that finished.
    EXPECT_EQ(rig.batches, 2);
}

TEST(TimelineFilmstripPump, PartsOfAnEarlierSessionAreGoneBeforeTheFirstBatchWrites) {
    TempFolder folder;
    const QString tiles = folder.file(QStringLiteral("tiles"));
    ASSERT_TRUE(QDir().mkpath(tiles));
    // A large folder of leftovers: the sweep must not still be walking it when FFmpeg writes.
    for (int i = 0; i < 3000; ++i) {
        // The number is written in hexadecimal and padded with zeros to 40 places, so 255 gives 38
        // zeros and "ff".
        QFile part(tiles + QStringLiteral("/%1.jpg.part").arg(i, 40, 16, QLatin1Char('0')));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    }
    PartCountingFilmstripExtractor frames(tiles);
    // The leftovers are all in place before the cache is created, as they would be after an
    // earlier session.
    TimelineFilmstripCache cache(TimelineFilmstripCache::Services{.frames = &frames, .folder = tiles});
    int owner = 0;
    // The clip file is not created, since this extractor only counts and does not read it.
    cache.requestTiles(flatFilmstripAsset(folder.file(QStringLiteral("clip.mp4")).toStdString()), 64, {0}, &owner);
    ASSERT_TRUE(waitUntil([&] { return !frames.partsAtBatches.empty(); }, 30000));
    EXPECT_EQ(frames.partsAtBatches.front(), 0);
}
