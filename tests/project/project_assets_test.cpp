/*
 * Feeds short JSON literals to the readers of the media, spherical, audio, GPS and canvas records,
 * then checks the fields they yield and the exact text their writers give back. A number of the
 * wrong kind mostly falls back to a default, while a wrongly typed text or flag raises
 * StrictReadError. The exact-text checks also fix key order, which keys are left out and whether a
 * number is written as an integer or a real. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/json_read.h"
#include "core/json_write.h"
#include "project/model/audio_asset.h"
#include "project/model/gps_asset.h"
#include "project/model/media_asset.h"
#include "project/model/project_canvas.h"

using namespace orvelle;

TEST(ProjectAssets, MediaAssetDefaultsAndNumberKinds) {
    // The width is a number written as text, so it falls back to 0 and is not parsed to 1920; the
    // size is a real number, so it is cut from 12.9 to 12, not rounded to 13.
    const auto asset = MediaAsset::fromJson(
        Json::parse(R"({"assetId": "a1", "durationMs": 1000, "sourceWidth": "1920", "fileSizeBytes": 12.9})"));
    EXPECT_EQ(asset->frameRate, 30.0);
    EXPECT_EQ(asset->sourceWidth, 0);
    EXPECT_EQ(asset->fileSizeBytes, 12);
    // The flag has three states: true, false and not known. When it is absent from the document it
    // stays empty, and the expected text below has no key for it.
    EXPECT_FALSE(asset->hasAudioStream.has_value());
    // The integer duration is a double from now on; nullable keys are written as null.
    EXPECT_EQ(dumpJson(asset->toJson()),
              R"({"assetId":"a1","filePath":"","sourceWidth":0,"sourceHeight":0,"containerRotation":0,)"
              R"("durationMs":1000.0,"frameRate":30.0,"fileSizeBytes":12,"fileMtimeMs":0,)"
              R"("telemetryCacheKey":null,"thumbnailPath":null})");
    EXPECT_EQ(MediaAsset::fromJson(Json::parse(R"({"hasAudioStream": false})"))->hasAudioStream, false);
    EXPECT_THROW(MediaAsset::fromJson(Json::parse(R"({"hasAudioStream": "yes"})")), StrictReadError);
    EXPECT_THROW(MediaAsset::fromJson(Json::parse(R"({"filePath": 7})")), StrictReadError);

    // Identifiers: a missing one is new on every read.
    EXPECT_NE(MediaAsset::fromJson(Json::object())->assetId, MediaAsset::fromJson(Json::object())->assetId);
    // Only the length can be compared with a constant, because the value differs between reads.
    EXPECT_EQ(MediaAsset::fromJson(Json::object())->assetId.size(), 36u);
}

TEST(ProjectAssets, MediaAssetCopyKeepsWhatItMust) {
    auto original = std::make_shared<MediaAsset>();
    original->assetId = "a1";
    original->filePath = "/old.mp4";
    original->durationMs = 5000;
    original->thumbnailPath = "/thumb.png";
    const MediaAsset::Ptr asset = original;
    // copyWith takes a struct of replacements; a field not named in it keeps the value of the
    // source record.
    const auto relinked = asset->copyWith({.filePath = "/new.mp4", .fileSizeBytes = 99, .hasAudioStream = true});
    // Both sides are pointers, so this checks that a second object was made. The last check of the
    // test confirms that the source still has its old path.
    EXPECT_NE(relinked, asset);
    EXPECT_EQ(relinked->assetId, "a1");
    EXPECT_EQ(relinked->filePath, "/new.mp4");
    EXPECT_EQ(relinked->fileSizeBytes, 99);
    EXPECT_EQ(relinked->hasAudioStream, true);
    EXPECT_EQ(relinked->durationMs, 5000.0);
    EXPECT_EQ(relinked->thumbnailPath, "/thumb.png");
    EXPECT_EQ(asset->filePath, "/old.mp4");
}

// Equality goes by value: 5760 equals 5760.0, and the order of the metadata keys does not count,
// as the two texts differ in both.
TEST(ProjectAssets, SphericalInfoHasValueEquality) {
    const auto a = SphericalAssetInfo::fromJson(Json::parse(
        R"({"kind": "goproMaxRaw", "vendor": "cam", "isStitched": true, "sourceMetadata": {"width": 5760, "height": 2880.0, "tag": "x"}})"));
    const auto b = SphericalAssetInfo::fromJson(Json::parse(
        R"({"kind": "goproMaxRaw", "vendor": "cam", "isStitched": true, "sourceMetadata": {"tag": "x", "height": 2880, "width": 5760.0}})"));
    EXPECT_EQ(a, b);
    // Equal records must hash alike, otherwise a hash container could hold both as different keys.
    EXPECT_EQ(valueHash(a), valueHash(b));
    auto c = b;
    c.sourceMetadata["tag"] = "y";
    EXPECT_NE(a, c);
    // Starting again from b undoes the changed tag, so the next inequality rests on the proxy path
    // alone.
    c = b;
    c.lrvProxyPath = "/proxy.lrv";
    EXPECT_NE(a, c);

    // Empty metadata is left out and reads back equal.
    SphericalAssetInfo plain;
    plain.projection = "equirectangular";
    const Json written = plain.toJson();
    EXPECT_EQ(dumpJson(written),
              R"({"kind":"stitchedEquirectangular","projection":"equirectangular","isStitched":false,)"
              R"("hasEmbeddedTelemetry":false,"videoTrackCount":1})");
    EXPECT_EQ(SphericalAssetInfo::fromJson(written), plain);

    // The track count is strict here: the text "2" throws, whereas the text "1920" for a media
    // asset's width reads as 0. A real number is still accepted and cut, so 2.8 gives 2.
    for (const char* bad : {R"({"vendor": 1})", R"({"isStitched": "true"})", R"({"videoTrackCount": "2"})",
                            R"({"pairedLensPath": []})"}) {
        EXPECT_THROW(SphericalAssetInfo::fromJson(Json::parse(bad)), StrictReadError) << bad;
    }
    EXPECT_EQ(SphericalAssetInfo::fromJson(Json::parse(R"({"videoTrackCount": 2.8})")).videoTrackCount, 2);
}

TEST(ProjectAssets, EnumerationsFallBack) {
    struct Case {
        const char* json;
        AudioAssetKind audio;
        SphericalSourceKind spherical;
        Insta360SourceKind insta360;
    };
    // One kind text goes through three readers, each of which knows its own names only. For
    // example, "sphericalInsv" is found by the third reader alone and the other two give their
    // defaults. Names are case-sensitive, so "SphericalInsv" matches none, and a number or a
    // missing key gives the defaults as well.
    const Case cases[] = {
        {R"({"kind": "recording"})", AudioAssetKind::recording, SphericalSourceKind::stitchedEquirectangular,
         Insta360SourceKind::flatMp4},
        {R"({"kind": "generatedAi"})", AudioAssetKind::generatedAi, SphericalSourceKind::stitchedEquirectangular,
         Insta360SourceKind::flatMp4},
        {R"({"kind": "insta360DualFisheye"})", AudioAssetKind::importedFile, SphericalSourceKind::insta360DualFisheye,
         Insta360SourceKind::flatMp4},
        {R"({"kind": "sphericalInsv"})", AudioAssetKind::importedFile, SphericalSourceKind::stitchedEquirectangular,
         Insta360SourceKind::sphericalInsv},
        {R"({"kind": "SphericalInsv"})", AudioAssetKind::importedFile, SphericalSourceKind::stitchedEquirectangular,
         Insta360SourceKind::flatMp4},
        {R"({"kind": 2})", AudioAssetKind::importedFile, SphericalSourceKind::stitchedEquirectangular,
         Insta360SourceKind::flatMp4},
        {R"({})", AudioAssetKind::importedFile, SphericalSourceKind::stitchedEquirectangular,
         Insta360SourceKind::flatMp4},
    };
    for (const auto& c : cases) {
        const Json json = Json::parse(c.json);
        EXPECT_EQ(AudioAsset::fromJson(json)->kind, c.audio) << c.json;
        EXPECT_EQ(SphericalAssetInfo::fromJson(json).kind, c.spherical) << c.json;
        EXPECT_EQ(Insta360AssetInfo::fromJson(json)->kind, c.insta360) << c.json;
    }
}

TEST(ProjectAssets, AudioAndGpsFileFacts) {
    // A file size of 0 is not written back for audio, as the expected text shows, while the GPS
    // record further down does write its zeros.
    auto audio = AudioAsset::fromJson(Json::parse(R"({"id": "au", "fileSizeBytes": 0, "durationMs": 1500.7})"));
    EXPECT_EQ(audio->durationMs, 1500);
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->channelCount, 2);
    EXPECT_EQ(dumpJson(audio->toJson()),
              R"({"id":"au","kind":"importedFile","sourcePath":"","streamIndex":0,"durationMs":1500,)"
              R"("sampleRate":48000,"channelCount":2})");
    const auto relinked = audio->copyWith("/moved.wav", 10, 20);
    EXPECT_EQ(relinked->id, "au");
    // Once size and time are not zero, both keys appear, in this order; the search covers the two
    // together to check that they are adjacent.
    EXPECT_NE(dumpJson(relinked->toJson()).find(R"("fileSizeBytes":10,"fileMtimeMs":20)"), std::string::npos);

    // The integer 47 becomes a double and is written as 47.0. The longitude given as text is
    // neither parsed nor refused: it stays unset and its key is left out.
    const auto gps = GpsAsset::fromJson(Json::parse(R"({"assetId": "g", "minLat": 47, "maxLon": "8.5"})"));
    EXPECT_EQ(dumpJson(gps->toJson()),
              R"({"assetId":"g","filePath":"","fileSizeBytes":0,"fileMtimeMs":0,"sampleCount":0,"minLat":47.0})");
    EXPECT_THROW(GpsAsset::fromJson(Json::parse(R"({"creator": false})")), StrictReadError);
}

TEST(ProjectAssets, CanvasReadsOlderKeysAndKeepsAspectPositive) {
    struct Case {
        const char* json;
        int64_t width, height;
    };
    // The older key is used only if the newer one holds no number. A width of 0 is a number, so it
    // hides the older 4, and being not positive it then becomes 16. The text "21" is no number, so
    // the older 21 is taken. A height of -9 gives the default 9, and 9.9 is cut to 9.
    const Case cases[] = {
        {R"({"width": 4, "height": 3})", 4, 3},
        {R"({"aspectWidth": 0})", 16, 9},
        {R"({"aspectWidth": 0, "width": 4})", 16, 9},
        {R"({"aspectWidth": "21", "width": 21, "aspectHeight": -9, "height": 9})", 21, 9},
        {R"({"aspectWidth": 9.9, "aspectHeight": 16})", 9, 16},
    };
    for (const auto& c : cases) {
        const auto canvas = ProjectCanvas::fromJson(Json::parse(c.json));
        EXPECT_EQ(canvas->aspectWidth, c.width) << c.json;
        EXPECT_EQ(canvas->aspectHeight, c.height) << c.json;
        EXPECT_EQ(canvas->presetId, "source");
    }
    // Read from the older keys, the canvas is written with the newer ones only, and the unset
    // reference size is written as null.
    const auto canvas = ProjectCanvas::fromJson(Json::parse(R"({"width": 4, "height": 3, "presetId": "square"})"));
    EXPECT_EQ(dumpJson(canvas->toJson()),
              R"({"aspectWidth":4,"aspectHeight":3,"presetId":"square","referenceWidth":null,"referenceHeight":null})");
    const auto sized = canvas->withReferenceSize(1920, 1440);
    EXPECT_EQ(sized->presetId, "square");
    EXPECT_EQ(sized->referenceWidth, 1920);
    EXPECT_EQ(sized->referenceHeight, 1440);
    EXPECT_THROW(ProjectCanvas::fromJson(Json::parse(R"({"presetId": 1})")), StrictReadError);
}
