/*
 * Drives the stored-project reader and writer against real files in a temporary folder. A write
 * puts telemetry into sidecar files under p1.data, names them in the storage block of p1.json, and
 * keeps the version it replaces as p1.json.bak. The tests follow that state over several writes:
 * which references carry over, which sidecars clean-up removes, and when a read turns to the
 * backup. Later steps depend on earlier ones, because each write takes the version on disk as its
 * predecessor. The name and tag given to a project show which version a value was read from.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "diagnostics/model/failure_errors.h"
#include "project/model/project_file_layout.h"
#include "project/model/project_format_error.h"
#include "project/model/project_storage.h"
#include "project/model/stored_project_telemetry.h"
#include "project_storage_test_support.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_dataset.h"

using namespace orvelle;
using orvelle::testing::fileNames;
using orvelle::testing::readJson;
using orvelle::testing::storageTestProject;
using orvelle::testing::TempFolder;
using orvelle::testing::writeRequest;

namespace {

// Turns the outcome of an action into text, so a test can compare it with an expected message. An
// action that does not throw gives "no error", which then shows up in the failed comparison. An
// exception not derived from std::exception passes through.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// Gives the tag stored for one asset, which tells which write its telemetry came from. An id
// missing from the map gives "absent" instead of a null dereference, so a lost entry fails as a
// plain text mismatch.
std::string tagOf(const TelemetryJsonMap& map, const std::string& assetId) {
    const auto telemetry = map.find(assetId);
    return telemetry ? telemetry->toJson().at("tag").get<std::string>() : "absent";
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and no p1
// files from another test.
class ProjectStorage : public ::testing::Test {
protected:
    QString main() const { return folder.file("p1.json"); }
    QString backup() const { return main() + ".bak"; }
    QString data() const { return folder.file("p1.data"); }
    // Parses the main file again on each call. A test that compares two versions must therefore
    // keep the block from before the next write.
    Json storage() const { return readJson(main()).at("storage"); }

    // The two flags say whether the write takes that kind of telemetry from the project. With
    // false, the previous version's reference is kept, so an empty map in the project does not
    // erase stored telemetry.
    void write(Project::Ptr project, bool telemetry, bool gps, bool openedFromBackup = false) {
        writeStoredProject(writeRequest(main(), std::move(project), telemetry, gps, openedFromBackup));
    }

    TempFolder folder;
};

}  // namespace

TEST_F(ProjectStorage, RoundTripKeepsTelemetryInSidecarsOfOneWrite) {
    write(storageTestProject("p1", "Trip", {"a", "b"}, {"a", "b"}, {"g"}, "first"), true, true);

    EXPECT_EQ(fileNames(folder.path()), QStringList{"p1.json"});  // no backup on a first write
    const std::string text = readFileBytes(main());
    EXPECT_EQ(text.substr(0, 4), "{\n  ");  // two-space indent, no byte-order mark
    const Json document = Json::parse(text);
    EXPECT_EQ(document.items().begin().key(), "schemaVersion");
    // The block is expected as the last key in file order. Sorted keys would put "timeline" after
    // "storage".
    EXPECT_EQ((--document.end()).key(), "storage");
    EXPECT_FALSE(document.contains("telemetryByAssetId"));
    EXPECT_FALSE(document.contains("gpsTelemetryByAssetId"));

    const Json block = document.at("storage");
    // The checks on the block use ASSERT because the names taken from it build the paths read
    // further down.
    ASSERT_EQ(block.at("version"), 1);
    const std::string telemetryName = block.at("telemetry");
    const std::string gpsName = block.at("gps");
    ASSERT_TRUE(telemetryName.ends_with(".telemetry.json"));
    ASSERT_TRUE(gpsName.ends_with(".gps-telemetry.json"));
    // One random UUID per write, shared by both sidecars.
    EXPECT_EQ(telemetryName.substr(0, 36), gpsName.substr(0, 36));
    // The list is sorted by name. Both names start with the same UUID, so the order rests on what
    // follows it: ".gps-telemetry.json" comes before ".telemetry.json".
    EXPECT_EQ(fileNames(data()), (QStringList{QString::fromStdString(gpsName), QString::fromStdString(telemetryName)}));
    const std::string sidecar = readFileBytes(data() + "/" + QString::fromStdString(telemetryName));
    // The search covers the whole text, so it works only while the test's ids and tags contain no
    // space.
    EXPECT_EQ(sidecar.find_first_of(" \n"), std::string::npos);  // compact

    // The telemetry keys are gone from the main file, so the maps checked here can come only from
    // the sidecars.
    const ProjectReadResult read = readStoredProject(main());
    EXPECT_FALSE(read.readFromBackup);
    EXPECT_EQ(read.project->name, "Trip");
    EXPECT_EQ(read.project->telemetryByAssetId.size(), 2u);
    EXPECT_EQ(tagOf(read.project->telemetryByAssetId, "b"), "first");
    EXPECT_EQ(tagOf(read.project->gpsTelemetryByAssetId, "g"), "first");
    EXPECT_FALSE(projectHasInlineTelemetry(main()));
}

TEST_F(ProjectStorage, LaterWritesKeepTheBackupAndOnlyTheSidecarsBothVersionsName) {
    // Files of other projects and of the map cache must survive every clean-up.
    const QStringList decoys{"other.json.tmp", "other.json.bak.tmp", "p1.mapcache.json", "p1.json.bak.tmp.x"};
    for (const QString& name : decoys) {
        writeTextFileSync(folder.file(name), "decoy");
    }
    ASSERT_TRUE(QDir().mkpath(folder.file("p1.mapcache")));

    write(storageTestProject("p1", "one", {"a"}, {"a"}, {"g"}, "first"), true, true);
    // Kept as raw bytes because the backup must be an exact copy of the replaced file, not merely
    // the same JSON.
    const std::string firstBytes = readFileBytes(main());
    const Json first = storage();
    // No version names these two files, so the next write must remove both. The exact folder
    // listing after that write proves it.
    writeTextFileSync(data() + "/stray.telemetry.json", "{}");
    writeTextFileSync(data() + "/stray.tmp", "{}");

    // Not including telemetry keeps the previous reference and writes no new telemetry file.
    write(storageTestProject("p1", "two", {"a"}, {}, {"g"}, "second"), false, true);
    EXPECT_EQ(readFileBytes(backup()), firstBytes);
    const Json second = storage();
    EXPECT_EQ(second.at("telemetry"), first.at("telemetry"));
    EXPECT_NE(second.at("gps"), first.at("gps"));
    // Three files remain after two writes: one GPS sidecar for each version, and the first
    // telemetry sidecar, which both versions name.
    QStringList expected{QString::fromStdString(first.at("gps")), QString::fromStdString(second.at("gps")),
                         QString::fromStdString(first.at("telemetry"))};
    // The UUIDs are random, so the expected names must be sorted to match the sorted folder
    // listing.
    expected.sort();
    EXPECT_EQ(fileNames(data()), expected);

    // A third write drops what only the first version named.
    write(storageTestProject("p1", "three", {"a"}, {}, {"g"}, "third"), false, true);
    const Json third = storage();
    // The backup is now the second version, so nothing names the first GPS sidecar any more. The
    // first telemetry sidecar stays, because its reference was carried through both later writes.
    expected = QStringList{QString::fromStdString(second.at("gps")), QString::fromStdString(third.at("gps")),
                           QString::fromStdString(first.at("telemetry"))};
    expected.sort();
    EXPECT_EQ(fileNames(data()), expected);

    const ProjectReadResult read = readStoredProject(main());
    EXPECT_EQ(read.project->name, "three");
    EXPECT_EQ(tagOf(read.project->telemetryByAssetId, "a"), "first");
    EXPECT_EQ(tagOf(read.project->gpsTelemetryByAssetId, "g"), "third");
    for (const QString& name : decoys) {
        EXPECT_TRUE(QFileInfo::exists(folder.file(name))) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder.file("p1.mapcache")).isDir());
}

TEST_F(ProjectStorage, IncludingAnEmptyMapWritesANullReferenceAndNoFile) {
    write(storageTestProject("p1", "one", {"a"}, {"a"}, {}, "first"), true, true);
    // With both flags true, an empty map means that the telemetry was removed. The same project
    // with both flags false would keep the earlier references.
    write(storageTestProject("p1", "two", {"a"}), true, true);
    EXPECT_EQ(storage().at("telemetry"), nullptr);
    EXPECT_EQ(storage().at("gps"), nullptr);
    // The backup still names the first version's sidecar, so it stays.
    EXPECT_EQ(fileNames(data()).size(), 1);
    EXPECT_TRUE(readStoredProject(main()).project->telemetryByAssetId.empty());
}

TEST_F(ProjectStorage, DatasetsAreStoredInMediaAssetOrder) {
    // The duration differs for each dataset (1, 2 and 3), so a dataset stored under the wrong id
    // would show in the comparison.
    const auto dataset = [](double durationSeconds) { return TelemetryDataset::create(durationSeconds, 30.0, {}); };
    ProjectWriteRequest request = writeRequest(main(), storageTestProject("p1", "one", {"b", "a"}), true, false);
    // The assets are listed as b, a, while the datasets come as a, gone, b. The sidecar must
    // follow the asset order and leave out "gone", which has no asset.
    request.telemetryDatasets = TelemetryDatasetsById{{"a", dataset(1)}, {"gone", dataset(2)}, {"b", dataset(3)}};
    writeStoredProject(request);

    const Json sidecar = readJson(data() + "/" + QString::fromStdString(storage().at("telemetry")));
    ASSERT_EQ(sidecar.size(), 2u);
    // This needs a Json type that keeps the order of the text. With sorted keys "a" would come
    // first, whatever the writer did.
    EXPECT_EQ(sidecar.begin().key(), "b");
    EXPECT_EQ(sidecar.at("b"), dataset(3)->toJson());
    EXPECT_EQ(sidecar.at("a"), dataset(1)->toJson());
}

TEST_F(ProjectStorage, LegacyTelemetryMovesIntoSidecarsAndItsOldFilesGoLater) {
    // Dumping the project directly gives the legacy form: the telemetry map sits inside the main
    // file and there is no storage block.
    Json legacy = storageTestProject("p1", "old", {"a"}, {"a"}, {}, "inline")->toJson();
    writeTextFileSync(main(), legacy.dump());
    // GPS telemetry uses the other legacy form, a file beside the main file, so a single migration
    // covers both sources.
    writeTextFileSync(folder.file("p1.gps-telemetry.json"), R"({"g":{"tag":"beside"}})");
    EXPECT_TRUE(projectHasInlineTelemetry(main()));
    const ProjectReadResult opened = readStoredProject(main());
    EXPECT_EQ(tagOf(opened.project->telemetryByAssetId, "a"), "inline");
    EXPECT_EQ(tagOf(opened.project->gpsTelemetryByAssetId, "g"), "beside");

    // A save that includes neither kind still moves both maps into sidecars.
    write(storageTestProject("p1", "new", {"a"}), false, false);
    EXPECT_FALSE(projectHasInlineTelemetry(main()));
    const ProjectReadResult moved = readStoredProject(main());
    EXPECT_EQ(tagOf(moved.project->telemetryByAssetId, "a"), "inline");
    EXPECT_EQ(tagOf(moved.project->gpsTelemetryByAssetId, "g"), "beside");
    // The backup is the legacy version, which still names the file beside the main file.
    EXPECT_TRUE(QFileInfo::exists(folder.file("p1.gps-telemetry.json")));

    // This save makes the migrated version the backup. Neither version then names the old file
    // beside the main file, so clean-up may remove it, and the GPS data must come from the data
    // folder.
    write(storageTestProject("p1", "newer", {"a"}), false, false);
    EXPECT_FALSE(QFileInfo::exists(folder.file("p1.gps-telemetry.json")));
    EXPECT_EQ(tagOf(readStoredProject(main()).project->gpsTelemetryByAssetId, "g"), "beside");
}

TEST_F(ProjectStorage, ReadFallsBackToTheBackupWhenTheMainFileOrItsSidecarIsDamaged) {
    write(storageTestProject("p1", "one", {"a"}, {"a"}, {}, "first"), true, false);
    write(storageTestProject("p1", "two", {"a"}, {"a"}, {}, "second"), true, false);
    const QString secondSidecar = data() + "/" + QString::fromStdString(storage().at("telemetry"));
    // Each case derives its damaged file from these bytes, and the loop restores them afterwards.
    const std::string goodMain = readFileBytes(main());

    // The lambdas only describe the damage. None runs until the loop calls it, so the healthy
    // sidecar can still be captured after the table is built.
    const std::vector<std::pair<const char*, std::function<void()>>> damages = {
        {"truncated main file", [&] { writeTextFileSync(main(), goodMain.substr(0, goodMain.size() / 2)); }},
        {"0-byte sidecar", [&] { writeTextFileSync(secondSidecar, ""); }},
        {"deleted sidecar", [&] { QFile::remove(secondSidecar); }},
        {"sidecar of the wrong shape", [&] { writeTextFileSync(secondSidecar, R"({"a":1})"); }},
        {"storage version 2",
         [&] {
             Json document = Json::parse(goodMain);
             document["storage"]["version"] = 2;
             writeTextFileSync(main(), document.dump(2));
         }},
        {"reference out of the data folder",
         [&] {
             Json document = Json::parse(goodMain);
             // Seen from p1.data, this path leads to p1.telemetry.json beside the main file.
             document["storage"]["telemetry"] = "../p1.telemetry.json";
             writeTextFileSync(main(), document.dump(2));
             // The target really exists and holds valid telemetry. A reader that followed the
             // reference would return the tag "outside" instead of falling back to "first".
             writeTextFileSync(folder.file("p1.telemetry.json"), R"({"a":{"tag":"outside"}})");
         }},
        {"strictly typed key of the wrong type",
         [&] {
             Json document = Json::parse(goodMain);
             document["name"] = 5;
             writeTextFileSync(main(), document.dump(2));
         }},
        {"blank project id",
         [&] {
             Json document = Json::parse(goodMain);
             // A project id made of spaces counts as missing, so the file is no project record
             // although its JSON is well formed.
             document["projectId"] = "  ";
             writeTextFileSync(main(), document.dump(2));
         }},
    };
    const std::string goodSidecar = readFileBytes(secondSidecar);
    for (const auto& [name, damage] : damages) {
        damage();
        const ProjectReadResult read = readStoredProject(main());
        EXPECT_TRUE(read.readFromBackup) << name;
        EXPECT_EQ(read.project->name, "one") << name;
        EXPECT_EQ(tagOf(read.project->telemetryByAssetId, "a"), "first") << name;
        // The name is a C string, so it is converted to compare text and not pointers. A deleted
        // or empty sidecar still sends the record read to the backup, whereas wrong contents go
        // unnoticed there.
        if (std::string(name) != "sidecar of the wrong shape") {  // records never read sidecar contents
            EXPECT_EQ(readStoredProjectWithBackup(main()).path, backup()) << name;
        }
        // Both files are restored whichever one was damaged, so the cases do not build on each
        // other. The read that follows confirms that the main file is used again.
        writeTextFileSync(main(), goodMain);
        writeTextFileSync(secondSidecar, goodSidecar);
        EXPECT_FALSE(readStoredProject(main()).readFromBackup) << name;
    }

    // Both unreadable: the main file's failure is raised by a read, the backup's by the record read.
    Json badStorage = Json::parse(goodMain);
    badStorage["storage"]["telemetry"] = "sub/x.telemetry.json";
    writeTextFileSync(main(), badStorage.dump());
    // An empty object parses but is no project record, so the backup fails with a different
    // message from the main file. That difference shows which failure was raised.
    writeTextFileSync(backup(), "{}");
    EXPECT_EQ(errorOf([&] { readStoredProject(main()); }), kInvalidProjectSidecarReference);
    EXPECT_EQ(errorOf([&] { readStoredProjectWithBackup(main()); }), kInvalidProjectRecordMessage);
    QFile::remove(backup());
    // Without any backup the main file's own failure is the one worth showing.
    EXPECT_EQ(errorOf([&] { readStoredProjectWithBackup(main()); }), kInvalidProjectSidecarReference);
}

TEST_F(ProjectStorage, AFailedWriteLeavesThePreviousVersionsIntact) {
    write(storageTestProject("p1", "one", {"a"}, {"a"}, {}, "first"), true, false);
    write(storageTestProject("p1", "two", {"a"}, {"a"}, {}, "second"), true, false);
    const std::string mainBytes = readFileBytes(main());
    const std::string backupBytes = readFileBytes(backup());
    const QStringList sidecars = fileNames(data());

    // The new document cannot be written.
    ASSERT_TRUE(QDir().mkpath(main() + ".tmp/x"));
    EXPECT_THROW(write(storageTestProject("p1", "three", {"a"}, {"a"}, {}, "third"), true, false), FileSystemError);
    EXPECT_EQ(readFileBytes(main()), mainBytes);
    EXPECT_EQ(readFileBytes(backup()), backupBytes);
    ASSERT_TRUE(QDir(main() + ".tmp").removeRecursively());
    // With the obstacle gone, the second version must still load along with its sidecar, so the
    // failed write has not cleaned up anything it names.
    EXPECT_EQ(readStoredProject(main()).project->name, "two");

    // The backup cannot be refreshed: the main file is not replaced.
    ASSERT_TRUE(QDir().mkpath(backup() + ".tmp/x"));
    EXPECT_THROW(write(storageTestProject("p1", "three", {"a"}, {"a"}, {}, "third"), true, false), FileSystemError);
    EXPECT_EQ(readFileBytes(main()), mainBytes);
    EXPECT_EQ(readFileBytes(backup()), backupBytes);
    EXPECT_FALSE(QFileInfo::exists(main() + ".tmp"));
    ASSERT_TRUE(QDir(backup() + ".tmp").removeRecursively());

    // A previous version that can be read from neither file stops the write before anything.
    writeTextFileSync(main(), "{");
    writeTextFileSync(backup(), "{");
    // The write needs the previous version even when it brings its own telemetry. The exception
    // type is left open, and the check is that the main file keeps its bytes.
    EXPECT_ANY_THROW(write(storageTestProject("p1", "three", {"a"}, {"a"}, {}, "third"), true, false));
    EXPECT_EQ(readFileBytes(main()), "{");
    // The half-written sidecars of failed writes are unnamed and go with the next clean-up.
    writeTextFileSync(main(), mainBytes);
    writeTextFileSync(backup(), backupBytes);
    write(storageTestProject("p1", "four", {"a"}, {"a"}, {}, "fourth"), true, false);
    // One sidecar belongs to the new version and one to the backup, version "two". Those of
    // version "one" and of the failed attempts are gone.
    EXPECT_EQ(fileNames(data()).size(), 2);
}

TEST_F(ProjectStorage, AWriteAfterAnOpenFromTheBackupKeepsTheBackup) {
    write(storageTestProject("p1", "one", {"a"}, {"a"}, {}, "first"), true, false);
    write(storageTestProject("p1", "two", {"a"}, {"a"}, {}, "second"), true, false);
    const std::string backupBytes = readFileBytes(backup());
    writeTextFileSync(main(), "damaged");
    ASSERT_TRUE(readStoredProject(main()).readFromBackup);

    // The last argument says that the project was opened from the backup, so the damaged main file
    // must not be copied over it. No telemetry is included, so the reference has to come from the
    // previous version.
    write(storageTestProject("p1", "three", {"a"}, {}, {}, "third"), false, false, true);
    EXPECT_EQ(readFileBytes(backup()), backupBytes);
    const ProjectReadResult read = readStoredProject(main());
    EXPECT_FALSE(read.readFromBackup);
    EXPECT_EQ(read.project->name, "three");
    // The telemetry reference came from the version that was read: the backup's.
    EXPECT_EQ(tagOf(read.project->telemetryByAssetId, "a"), "first");
}

TEST_F(ProjectStorage, CleanUpMatchesSidecarsByNameWhateverThePathSpelling) {
    write(storageTestProject("p1", "one", {"a"}, {"a"}, {"g"}, "first"), true, true);
    // The same file through another spelling of its folder.
    writeStoredProject(
        writeRequest(folder.path() + "/./p1.json", storageTestProject("p1", "two", {"a"}), false, false));
    // Neither of these writes includes telemetry, so both sidecars live on only through the
    // carried references. Clean-up that compared full paths could take "//" or "/./" for another
    // location and delete them.
    writeStoredProject(
        writeRequest(folder.path() + "//p1.json", storageTestProject("p1", "three", {"a"}), false, false));
    const ProjectReadResult read = readStoredProject(main());
    EXPECT_EQ(read.project->name, "three");
    EXPECT_EQ(tagOf(read.project->telemetryByAssetId, "a"), "first");
    EXPECT_EQ(tagOf(read.project->gpsTelemetryByAssetId, "g"), "first");
}

TEST(ProjectRecord, WhatCountsAsAProjectRecord) {
    struct Case {
        Json value;
        bool expected;
    };
    // A record needs a string id that is not blank, plus either an assets array or a timeline
    // object. The rows that expect false each break one of these conditions, and the last two
    // values are not objects at all.
    const Case cases[] = {
        {{{"projectId", "p"}, {"assets", Json::array()}}, true},
        {{{"projectId", "p"}, {"timeline", Json::object()}}, true},
        {{{"projectId", " \t"}, {"assets", Json::array()}}, false},
        {{{"projectId", 5}, {"assets", Json::array()}}, false},
        {{{"projectId", "p"}, {"assets", Json::object()}}, false},
        {{{"projectId", "p"}}, false},
        {Json::array(), false},
        {"p", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isProjectRecord(c.value), c.expected) << c.value.dump();
    }
}

// A number beyond the range of a double fails the read as malformed JSON does, in the project
// file and in its sidecar alike.
TEST_F(ProjectStorage, ANumberBeyondDoubleRangeIsMalformedJson) {
    // A double ends near 1.8e308, so 1e400 cannot be held. It is nested deep in the timeline to
    // show that the check is not limited to top-level values.
    writeTextFileSync(main(), R"({"projectId":"p","timeline":{"videoClips":[{"sourceOutMs":1e400}]}})");
    EXPECT_THROW(readStoredProjectRecord(main(), main()), Json::parse_error);
    const QString sidecar = folder.file("p1.telemetry.json");
    // The negative sign covers the other end of the range.
    writeTextFileSync(sidecar, R"({"a":{"video":{"duration":-1e400}}})");
    EXPECT_THROW(readTelemetrySidecar(sidecar), Json::parse_error);
}
