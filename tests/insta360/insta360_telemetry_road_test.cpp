/*
 * Follows GPS telemetry of a recording from the trailer in its file, through the telemetry state,
 * to the cache file on disk. The fixture writes recordings into a temporary folder and loads them
 * under the one asset id "asset", so successive loads in a test act on the same entry. Tests tell
 * the sources apart by what comes back: the trailer holds one latitude, an edited cache file
 * another, and a file without GPS none.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <string>

#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "insta360/model/insta360_telemetry.h"
#include "support/held_telemetry.h"
#include "support/mp4_box_builder.h"
#include "support/process_support.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A recording whose trailer holds `count` GPS fixes, one a second, at `latitude`.
std::string recording(int count, double latitude = 45.5) {
    // The time is cast because a braced initializer does not accept an int where an unsigned field
    // is expected.
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += gpsSample({.seconds = static_cast<uint32_t>(1'700'000'000 + i), .latitude = latitude});
    }
    // The moov box may be empty, as the fixes are read from the trailer: record 0x700 carries
    // them, and 0x300 is just a placeholder text.
    return ftypBox() + box("moov", "") + instBox({{0x300, "imu"}, {0x700, body}}, true);
}

class Insta360TelemetryRoad : public ::testing::Test {
protected:
    QString video(const QString& name, const std::string& bytes) {
        const QString path = folder.file(name);
        writeTextFileSync(path, bytes);
        return path;
    }

    // Returns only when the load has finished, so the status and the cache file can be checked
    // right after it.
    void load(const QString& path, double durationSeconds = 15.0) {
        awaitFuture(telemetry.state().loadInsta360Telemetry(QStringLiteral("asset"), path, durationSeconds, 29.97));
    }

    // Gives 0.0 when no dataset is held, which matches none of the latitudes used here.
    double firstLatitude() {
        const auto dataset = telemetry.state().cachedDatasetFor(QStringLiteral("asset"));
        return dataset ? dataset->toJson()["streams"]["gps"][0]["value"][0].get<double>() : 0.0;
    }

    HeldTelemetry telemetry;
    TempFolder folder;
};

}  // namespace

TEST_F(Insta360TelemetryRoad, DecodesCachesAndReusesTheCache) {
    const QString path = video(QStringLiteral("VID_20240101_120000_00_001.insv"), recording(5));
    load(path);
    TelemetryState& state = telemetry.state();
    EXPECT_EQ(state.status(), TelemetryLoadStatus::ready);
    EXPECT_EQ(state.activeAssetId(), QStringLiteral("asset"));
    EXPECT_DOUBLE_EQ(firstLatitude(), 45.5);

    const QString cacheFile = Insta360TelemetryCache::fileFor(*insta360TelemetryCacheKeyFor(path));
    const Json cached = Json::parse(readFileBytes(cacheFile));
    EXPECT_EQ(cached["video"], Json::parse(R"({"duration":15.0,"frameRate":29.97})"));
    EXPECT_EQ(cached["source"], "insta360_embedded");
    EXPECT_EQ(cached["streams"]["gps"].size(), 5u);

    // A cache hit is read, not the trailer.
    Json changed = cached;
    // The trailer still says 45.5, so reading 12.0 later proves that the cache file was used.
    changed["streams"]["gps"][0]["value"][0] = 12.0;
    writeTextFileSync(cacheFile, changed.dump());
    // Drops the dataset held in memory, so the value checked below has to come from the new load.
    state.forgetAsset(QStringLiteral("asset"));
    load(path);
    EXPECT_EQ(state.status(), TelemetryLoadStatus::ready);
    EXPECT_DOUBLE_EQ(firstLatitude(), 12.0);
}

TEST_F(Insta360TelemetryRoad, ADamagedOrOversizedCacheFileIsRewritten) {
    const QString path = video(QStringLiteral("VID_20240101_120000_00_002.insv"), recording(3));
    const QString cacheFile = Insta360TelemetryCache::fileFor(*insta360TelemetryCacheKeyFor(path));
    // No load has run yet that could have made the folder, and the test writes into it itself.
    createFolders(Insta360TelemetryCache::folder());
    // A text that breaks off, a valid document that is not an object, and a number too large for a
    // double.
    for (const std::string& damage : {std::string("{\"streams\":"), std::string("[1,2]"), std::string("1e400")}) {
        writeTextFileSync(cacheFile, damage);
        // The asset is not forgotten between passes: each load goes back to the cache file, finds
        // it unusable, and replaces it with the three fixes from the trailer.
        load(path);
        EXPECT_EQ(telemetry.state().status(), TelemetryLoadStatus::ready) << damage;
        EXPECT_EQ(Json::parse(readFileBytes(cacheFile))["streams"]["gps"].size(), 3u) << damage;
    }
    // Larger than the cache's cap (a sparse file: nothing is read).
    QFile big(cacheFile);
    // One byte over the limit is enough to have the file refused.
    ASSERT_TRUE(big.resize(Insta360TelemetryCache::kMaxFileBytes + 1));
    load(path);
    EXPECT_EQ(telemetry.state().status(), TelemetryLoadStatus::ready);
    EXPECT_EQ(Json::parse(readFileBytes(cacheFile))["streams"]["gps"].size(), 3u);
}

TEST_F(Insta360TelemetryRoad, AFileWithoutGpsEndsIdle) {
    load(video(QStringLiteral("plain.insv"), ftypBox() + box("moov", "")));
    EXPECT_EQ(telemetry.state().status(), TelemetryLoadStatus::idle);
    EXPECT_FALSE(telemetry.state().cachedDatasetFor(QStringLiteral("asset")));
    // A missing file ends the same way as one without GPS: idle, with no failure reported.
    load(folder.file(QStringLiteral("missing.insv")));
    EXPECT_EQ(telemetry.state().status(), TelemetryLoadStatus::idle);
}

TEST_F(Insta360TelemetryRoad, ASecondLoadOfTheAssetSupersedesTheFirst) {
    const QString withGps = video(QStringLiteral("gps.insv"), recording(50));
    const QString withoutGps = video(QStringLiteral("nogps.insv"), ftypBox());
    TelemetryState& state = telemetry.state();
    // Both loads are started before either is awaited. The first has 50 fixes to deliver and the
    // second none.
    const QFuture<void> first = state.loadInsta360Telemetry(QStringLiteral("asset"), withGps, 15.0, 30.0);
    const QFuture<void> second = state.loadInsta360Telemetry(QStringLiteral("asset"), withoutGps, 15.0, 30.0);
    awaitFuture(first);
    awaitFuture(second);
    // The fixes of the first load must not show up, whichever load ends first; neither the asset's
    // entry nor the active dataset may hold them.
    EXPECT_EQ(state.status(), TelemetryLoadStatus::idle);
    EXPECT_FALSE(state.cachedDatasetFor(QStringLiteral("asset")));
    EXPECT_FALSE(state.dataset());
}
