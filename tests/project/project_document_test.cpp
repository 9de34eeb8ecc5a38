/*
 * Checks the whole project document: reading it into a Project and writing it back, reading older
 * keys, refusing or tolerating wrong types, and copying. Most tests start from a fixture file,
 * which fullDocument completes with parts made by their own writers, and then change a copy or
 * compare the result. A wrong type in a strict field fails the entire read with
 * ProjectFormatError, while a lenient field falls back to its default. Records hold their parts
 * through shared pointers, so the copy test can compare parts by identity.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/json_read.h"
#include "core/json_write.h"
#include "project/model/project.h"
#include "project/model/project_format_error.h"
#include "support/test_paths.h"

using namespace orvelle;

namespace {

// A failed open is recorded but does not stop the helper; the parse of the empty text then throws,
// which ends the calling test.
Json readFixture(const char* name) {
    QFile file(orvelle::testing::sourceFile(QStringLiteral("tests/project/fixtures/") + QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return Json::parse(file.readAll().toStdString());
}

// The fully populated document, with the parts other areas write (overlay settings, a text
// payload, stopwatch settings) filled in by their own writers with values off their defaults.
Json fullDocument() {
    Json document = readFixture("full_project.json");
    document["aviation"] =
        AviationOverlaySettings{}.copyWith({.hudGlowStrength = 0.5, .hudShowCardinals = false})->toJson();
    const auto text =
        TextOverlayData::defaultOverlay()->copyWith({.content = "Summit\nin sight", .sourceAiMediaId = "design-9"});
    // This has to be a reference: with a plain copy, the text and stopwatch parts set below would
    // never reach the returned document.
    auto& overlays = document["timeline"]["overlayClips"];
    overlays[0]["text"] = text->toJson();
    overlays[1]["stopwatch"] = StopwatchOverlayData{}
                                   .copyWith({.accentColor = 0xFF00FF00u,
                                              .design = StopwatchDesign::strip,
                                              .markers = std::vector<StopwatchMarker>{{1000.0, StopwatchAction::start},
                                                                                      {5000.0, StopwatchAction::stop}}})
                                   ->toJson();
    return document;
}

// Expects the read to fail with the fixed message and a non-empty detail. The checks are
// non-fatal, so a caller's loop goes on to its next case, and the label tells which case failed.
// An exception of another type is not caught here and fails the test that called.
void expectInvalidRecord(const Json& document, const std::string& where) {
    try {
        Project::fromJson(document);
        ADD_FAILURE() << "read did not fail: " << where;
    } catch (const ProjectFormatError& error) {
        EXPECT_STREQ(error.what(), "Invalid project record") << where;
        EXPECT_FALSE(error.detail().empty());
    }
}

}  // namespace

TEST(ProjectDocument, FullyPopulatedDocumentRoundTripsByteForByte) {
    // The text is made before the read and compared as text, so key order and number form count
    // too: 1 and 1.0 would differ. The fixture must therefore hold just the keys the writer gives,
    // in its order; a new key that is written by default needs adding to the fixture.
    const std::string text = dumpJson(fullDocument(), 2);
    const auto project = Project::fromJson(Json::parse(text));
    EXPECT_EQ(dumpJson(project->toJson(), 2), text);

    // Spot checks that the values went through the records rather than around them.
    EXPECT_EQ(project->timeline->videoClips->at(1)->trackIndex, 2);
    EXPECT_EQ(project->timeline->overlayClips->at(0)->text->content(), "Summit\nin sight");
    EXPECT_EQ(project->timeline->overlayClips->at(1)->stopwatch->markers().size(), 2u);
    EXPECT_EQ(project->timeline->overlayTelemetryPolicies.size(), 2u);
    EXPECT_EQ(project->aviation->hudGlowStrength(), 0.5);
    EXPECT_EQ(project->editHistory->undoStack->at(0)->hiddenOverlayTracks, (std::set<int64_t>{0, 2}));
    EXPECT_EQ(project->telemetryByAssetId.find("asset-360")->toJson().at("videoDurationSeconds"), 61.2345);
    EXPECT_EQ(project->assets->at(0)->spherical->sourceMetadata.size(), 4u);
}

TEST(ProjectDocument, MinimalDocumentRoundTripsWithTheEightKeys) {
    // The default overlay settings come from their own writer, so a changed default there does not
    // break the text expected here.
    const std::string aviation = dumpJson(AviationOverlaySettings{}.toJson());
    const std::string text = R"({"schemaVersion":7,"projectId":"p-1","name":"Empty","assets":[],)"
                             R"("timeline":{"videoClips":[],"overlayClips":[],"overlayTrackCount":1},"aviation":)" +
                             aviation + R"(,"canvas":null,"thumbnailPath":null})";
    EXPECT_EQ(dumpJson(Project::fromJson(Json::parse(text))->toJson()), text);

    // An empty object reads as a fresh project and writes the same eight keys.
    const auto fresh = Project::fromJson(Json::object());
    // The identifier is made during the read, so only its length is fixed, and the next check
    // makes sure that a second read gets another one.
    EXPECT_EQ(fresh->projectId.size(), 36u);
    EXPECT_NE(Project::fromJson(Json::object())->projectId, fresh->projectId);
    EXPECT_EQ(fresh->name, "Untitled Project");
    EXPECT_EQ(fresh->schemaVersion, 7);
    EXPECT_TRUE(fresh->timeline->isEmpty());
    EXPECT_EQ(fresh->timeline->overlayTrackCount, 1);
    EXPECT_EQ(*fresh->aviation, AviationOverlaySettings{});
    // No canvas is a null pointer in the record, yet its key is still written, with null, as the
    // key list below shows.
    EXPECT_EQ(fresh->canvas, nullptr);
    EXPECT_TRUE(fresh->editHistory->isEmpty());
    EXPECT_FALSE(fresh->timelinePxPerMs.has_value());
    std::vector<std::string> keys;
    const Json written = fresh->toJson();
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    // Comparing vectors checks the order of the keys as well as their names; a fresh project
    // writes neither its empty history nor an unset zoom.
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "projectId", "name", "assets", "timeline", "aviation",
                                              "canvas", "thumbnailPath"}));
}

TEST(ProjectDocument, OptionalPartsAreWrittenOnlyWhenPresent) {
    // Only a redo step still writes the history, with an empty undo stack.
    const auto redoOnly = Project::fromJson(Json::parse(R"({"editHistory": {"redoStack": [{}]}})"));
    const Json history = redoOnly->toJson()["editHistory"];
    EXPECT_EQ(history["undoStack"], Json::array());
    EXPECT_EQ(history["redoStack"].size(), 1u);

    // Zero, a negative number, a number given as text and null all read as no zoom, and the key is
    // then left out instead of being written as null.
    for (const char* zoom : {"0", "-0.5", "\"0.04\"", "null"}) {
        const auto project = Project::fromJson(Json::parse(std::string(R"({"timelinePxPerMs": )") + zoom + "}"));
        EXPECT_FALSE(project->timelinePxPerMs.has_value()) << zoom;
        EXPECT_FALSE(project->toJson().contains("timelinePxPerMs")) << zoom;
    }
    // JSON has no infinity, so this value cannot come from a document. It is set on a mutable copy
    // of the record to show that the writer tests the value itself and does not rely on the reader
    // having done so.
    auto infinite = std::make_shared<Project>(*Project::fromJson(Json::object()));
    infinite->timelinePxPerMs = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(infinite->toJson().contains("timelinePxPerMs"));

    // The schema version is kept as read; no migration.
    EXPECT_EQ(Project::fromJson(Json::parse(R"({"schemaVersion": 3})"))->toJson()["schemaVersion"], 3);

    // The text entry is dropped, and 1.7 adds nothing beyond the 1 that is also listed. The tracks
    // are kept in a sorted set, so 3 comes after 1 in the written list although it was read first.
    const auto snapshot =
        ProjectEditSnapshotData::fromJson(Json::parse(R"({"hiddenOverlayTracks": [3, "x", 1.7, 1]})"));
    EXPECT_EQ(snapshot->hiddenOverlayTracks, (std::set<int64_t>{1, 3}));
    EXPECT_EQ(snapshot->toJson()["hiddenOverlayTracks"], Json::parse("[1, 3]"));
}

TEST(ProjectDocument, LegacyDocumentReadsEveryOlderKey) {
    const auto project = Project::fromJson(readFixture("legacy_project.json"));
    EXPECT_EQ(project->schemaVersion, 7);
    EXPECT_EQ(project->canvas->aspectWidth, 4);
    EXPECT_EQ(project->canvas->aspectHeight, 3);
    EXPECT_EQ(project->canvas->presetId, "source");
    EXPECT_EQ(project->assets->at(0)->durationMs, 8000.0);
    EXPECT_EQ(project->assets->at(0)->frameRate, 30.0);

    const auto& clip = *project->timeline->videoClips->at(0);
    // The crop is compared as x, y, width and height, whatever keys the older document used; the
    // written form is checked at the end of the test.
    EXPECT_EQ(clip.framing.cropRect, (NormalizedRect{0.25, 0.1, 0.5, 0.5}));
    EXPECT_EQ(clip.flatReframe->keyframes.at(0).viewport.cropRect, (NormalizedRect{0.5, 0.0, 0.5, 1.0}));
    EXPECT_EQ(clip.externalTelemetryBindings->at(0)->attachMethod, ExternalTelemetryAttachMethod::manualOffset);
    EXPECT_EQ(clip.externalTelemetryBindings->at(0)->confidence, ExternalTelemetryConfidence::medium);
    ASSERT_EQ(project->timeline->gpsStagingClips->size(), 1u);
    EXPECT_EQ(project->timeline->gpsStagingClips->at(0)->sourceOutMs, 4000.0);
    ASSERT_EQ(project->telemetryByAssetId.size(), 1u);
    EXPECT_NE(project->telemetryByAssetId.find("asset-1"), nullptr);

    // Written back in today's keys only.
    const std::string written = dumpJson(project->toJson());
    // The opening quote and the colon belong to each pattern, so the search for "width": does not
    // hit "aspectWidth":. This relies on the compact form, which puts no space before or after the
    // colon.
    for (const char* older : {R"("gpsClips":)", R"("syncMethod":)", R"("width":)", R"("left":)", R"("top":)"}) {
        EXPECT_EQ(written.find(older), std::string::npos) << older;
    }
    for (const char* current : {R"("gpsStagingClips")", R"("attachMethod":"manualOffset")", R"("aspectWidth":4)",
                                R"("cropRect":{"x":0.25,"y":0.1,"w":0.5,"h":0.5})"}) {
        EXPECT_NE(written.find(current), std::string::npos) << current;
    }
}

// A single wrong type is enough to fail the read, however deep it lies. That includes the history:
// Project::fromJson refuses a document with a damaged undo or redo step, while readProjectDocument
// leaves such a step out and keeps the rest.
TEST(ProjectDocument, WrongTypesDeepInsideFailTheWholeRead) {
    struct Case {
        const char* where;
        const char* pointer;
        Json value;
    };
    // Each pointer is the path to one value, with list positions counted from 0, and each
    // replacement is of a type that its field does not accept. A new strict field needs a row here
    // and a value in the full document.
    const Case cases[] = {
        {"project name", "/name", 5},
        {"project thumbnail", "/thumbnailPath", true},
        {"asset path", "/assets/1/filePath", Json::array()},
        {"asset audio flag", "/assets/1/hasAudioStream", "yes"},
        {"spherical vendor", "/assets/0/spherical/vendor", 1},
        {"spherical stitched flag", "/assets/0/spherical/isStitched", 1},
        {"spherical track count", "/assets/0/spherical/videoTrackCount", "2"},
        {"Insta360 camera", "/assets/0/insta360/cameraModel", 4},
        {"Insta360 trailer flag", "/assets/0/insta360/hasInstTrailer", "true"},
        {"clip id", "/timeline/videoClips/0/clipId", 17},
        {"binding asset", "/timeline/videoClips/0/externalTelemetryBindings/1/gpsAssetId", Json::object()},
        {"preferred binding", "/timeline/videoClips/0/preferredTelemetryBindingId", false},
        {"360 interpolation", "/timeline/videoClips/0/insta360/keyframes/2/interpolation", 3},
        {"360 preset", "/timeline/videoClips/0/insta360/defaultViewport/fovPresetId", 0},
        {"flat interpolation", "/timeline/videoClips/1/flatReframe/keyframes/0/interpolation", Json::array()},
        {"staging asset", "/timeline/gpsStagingClips/1/assetId", 2},
        {"overlay id", "/timeline/overlayClips/2/overlayId", 2},
        {"policy source", "/timeline/overlayClips/2/telemetryPolicy/preferredSourceId", 9},
        {"row policy source", "/timeline/overlayTelemetryPolicies/12/preferredSourceId", 9},
        {"audio track name", "/timeline/audioTracks/0/name", 1},
        {"audio clip label", "/timeline/audioClips/0/name", 1},
        {"transition clip", "/timeline/transitions/0/outgoingClipId", 1},
        {"canvas preset", "/canvas/presetId", 16},
        {"undo selection", "/editHistory/undoStack/0/selectedClipId", 1},
        {"undo asset path", "/editHistory/undoStack/0/assets/0/filePath", 1},
        {"redo audio track", "/editHistory/redoStack/0/selectedAudioTrackId", true},
        {"audio asset prompt", "/audioAssets/1/aiPrompt", Json::array()},
        {"GPS creator", "/gpsAssets/0/creator", 3},
    };
    const Json document = fullDocument();
    // The undamaged document has to read first; otherwise the failures below would prove nothing
    // about the single value that was changed.
    ASSERT_NO_THROW(Project::fromJson(document));
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the damage of earlier rows out, so a failure can come
        // only from this row's value.
        Json broken = document;
        const Json::json_pointer pointer(c.pointer);
        // Assigning through a pointer can create a key that is not there. Without this check a
        // mistyped path would add an unread key and damage nothing.
        ASSERT_TRUE(broken.contains(pointer)) << c.where;
        broken[pointer] = c.value;
        expectInvalidRecord(broken, c.where);
    }
    // The outermost value must be an object: an empty list and null are refused, although an empty
    // object reads as a fresh project.
    for (const char* notAnObject : {"[]", "3", "\"project\"", "null"}) {
        expectInvalidRecord(Json::parse(notAnObject), notAnObject);
    }
}

TEST(ProjectDocument, LenientValuesFallBackSilently) {
    // All the damage goes into one document, so the read must get past every one of these values
    // in a single pass.
    Json document = fullDocument();
    document["assets"][0]["sourceWidth"] = "wide";
    document["assets"][1]["frameRate"] = Json::array();
    document["assets"].push_back(7);
    document["timeline"]["overlayTrackCount"] = "many";
    document["timeline"]["videoClips"][1]["linkedAudioEnabled"] = "false";
    document["timeline"]["audioClips"][0]["muted"] = 1;
    document["canvas"]["aspectWidth"] = -3;
    document["aviation"] = "loud";
    document["telemetryByAssetId"]["other"] = Json::array();
    const auto project = Project::fromJson(document);
    // The number appended to the list is skipped, so the two real assets remain and keep their
    // positions.
    EXPECT_EQ(project->assets->size(), 2u);
    EXPECT_EQ(project->assets->at(0)->sourceWidth, 0);
    EXPECT_EQ(project->assets->at(1)->frameRate, 30.0);
    EXPECT_EQ(project->timeline->overlayTrackCount, 1);
    EXPECT_TRUE(project->timeline->videoClips->at(1)->linkedAudioEnabled);
    EXPECT_FALSE(project->timeline->audioClips->at(0)->muted);
    EXPECT_EQ(project->canvas->aspectWidth, 16);
    EXPECT_EQ(*project->aviation, AviationOverlaySettings{});
    // The added telemetry entry is a list, not an object, and is dropped; the entry that was there
    // before is kept.
    EXPECT_EQ(project->telemetryByAssetId.size(), 1u);
}

TEST(ProjectDocument, CopiesShareWhatTheyDoNotReplace) {
    const auto project = Project::fromJson(fullDocument());
    const auto copy = project->copyWith({.assets = emptySharedList<MediaAsset::Ptr>()});
    EXPECT_NE(copy, project);
    EXPECT_TRUE(copy->assets->empty());
    // These compare pointers, not contents: a part not named in copyWith is the same object in
    // both projects, so a copy costs little however long the timeline is. It also means a shared
    // part must not be changed in place.
    EXPECT_EQ(copy->timeline, project->timeline);
    EXPECT_EQ(copy->audioAssets, project->audioAssets);
    EXPECT_EQ(copy->telemetryByAssetId.find("asset-360"), project->telemetryByAssetId.find("asset-360"));

    // The map is copied before it is changed, since the project's own map must stay as it was; the
    // last check finds a single entry there still.
    TelemetryJsonMap telemetry = project->telemetryByAssetId;
    telemetry.set("asset-flat", std::make_shared<const Json>(Json::object()));
    // Setting an identifier that is already present replaces its value and adds no second entry,
    // so two entries result from the two calls.
    telemetry.set("asset-360", std::make_shared<const Json>(Json{{"streams", Json::object()}}));
    // Erasing an unknown identifier is no error; it returns false and leaves the map as it was.
    EXPECT_TRUE(telemetry.erase("missing") == false);
    const auto replaced = project->copyWith({.telemetryByAssetId = telemetry});
    std::vector<std::string> ids;
    for (const auto& [assetId, json] : replaced->telemetryByAssetId) {
        ids.push_back(assetId);
    }
    // The entries come out with asset-360 first, although asset-flat was set before it above.
    EXPECT_EQ(ids, (std::vector<std::string>{"asset-360", "asset-flat"}));
    EXPECT_EQ(project->telemetryByAssetId.size(), 1u);
}
