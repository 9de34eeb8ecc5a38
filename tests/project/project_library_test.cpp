#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <memory>
#include <set>
#include <vector>

#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "diagnostics/model/crash_reporting.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project_library_scan.h"
#include "project/model/project_library_state.h"
#include "project/model/project_storage.h"
#include "project_storage_test_support.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::fileNames;
using orvelle::testing::readJson;
using orvelle::testing::storageTestProject;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;

namespace {

// Keeps just the kind of operation that failed, in the order reported. Tests compare the whole
// vector, so an unexpected extra report fails them just as a missing one does.
class RecordingCrashReporting : public CrashReporting {
public:
    void captureFailure(std::exception_ptr, const std::string&, FailureOperation operation, const FailureTags&,
                        std::optional<int64_t>, std::optional<int64_t>) override {
        operations.push_back(operation);
    }
    std::vector<FailureOperation> operations;
};

// Snapshots complete at once, or stay pending while held, so a test can keep a write "running".
class ControlledMapCache : public MapCacheRegistry {
public:
    // The id is recorded before the hold is looked at, so `saved` also counts snapshots that are
    // still pending. That makes it a log of how many writes got this far, and for which projects.
    QFuture<void> saveProjectSnapshot(const QString& projectId, const QString&) override {
        saved.push_back(projectId);
        if (!holdSnapshots) {
            return QtFuture::makeReadyFuture();
        }
        // A promise that is started but not finished gives a future that stays running, and the
        // save that waits for it stays running too. The shared pointer keeps the promise alive in
        // `held` until releaseHeld() finishes it.
        held.push_back(std::make_shared<QPromise<void>>());
        held.back()->start();
        return held.back()->future();
    }
    QFuture<void> deleteProjectSnapshot(const QString& projectId, const QString&) override {
        deleted.push_back(projectId);
        return QtFuture::makeReadyFuture();
    }
    // Turn holdSnapshots off before calling this. Finishing a promise can run continuations at
    // once, and a snapshot newly held from inside the loop would grow the vector being walked.
    void releaseHeld() {
        for (const auto& promise : held) {
            promise->finish();
        }
        held.clear();
    }

    bool holdSnapshots = false;
    std::vector<std::shared_ptr<QPromise<void>>> held;
    QStringList saved;
    QStringList deleted;
};

// Waits up to 20 seconds for the future, then hands back its result. The wait uses EXPECT_TRUE
// because the ASSERT macros need a function returning void, and the `if constexpr` leaves result()
// out for QFuture<void>, which has no value to return.
template <typename T>
T projectLibraryAwait(QFuture<T> future) {
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    if constexpr (!std::is_void_v<T>) {
        return future.result();
    }
}

class ProjectLibrary : public ::testing::Test {
protected:
    // The fixture does not create this folder itself. The disposal test depends on that: it takes
    // the folder's absence as proof that nothing was written.
    QString root() const { return folder.file("projects"); }
    QString mainOf(const char* id) const { return folder.file(QStringLiteral("projects/%1.json").arg(id)); }

    // Keeps the order of the library's list, so comparing the result with a vector checks the
    // sorting as well as the contents.
    std::vector<std::string> listedIds() const {
        std::vector<std::string> ids;
        for (const auto& info : library.projects()) {
            ids.push_back(info.projectId);
        }
        return ids;
    }

    TempFolder folder;
    RecordingCrashReporting crashReporting;
    ControlledMapCache mapCache;
    // Declared last because it is constructed from the three members above. Members are destroyed
    // in reverse order, so the library also goes before the reporter and the cache it was given.
    ProjectLibraryState library{crashReporting, mapCache, folder.file("projects")};
};

}  // namespace

TEST_F(ProjectLibrary, ListsOpensAndDeletesProjects) {
    // The project has telemetry for its asset "a" and the flag asks for it to be stored, which is
    // why one telemetry entry is expected when the project is opened again below.
    const auto first =
        projectLibraryAwait(library.saveProject(storageTestProject("first", "First", {"a"}, {"a"}), {.includeTelemetry = true}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, mainOf("first"));
    EXPECT_EQ(first->videoCount, 1);
    EXPECT_EQ(first->thumbnailPath, std::nullopt);
    {
        // Moves the first file a minute into the past. Two saves in quick succession could carry
        // nearly equal file times, and the refresh below must find a clear newest-first order:
        // "second", then "first".
        QFile file(mainOf("first"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("second", "Second", {}))));
    EXPECT_EQ(mapCache.saved, (QStringList{"first", "second"}));

    // Files that are not projects never become entries, nor does a damaged file.
    for (const char* name : {"x.telemetry.json", "x.gps-telemetry.json", "x.mapcache.json", "x.json.tmp",
                             "x.json.bak.tmp", "x.json.lock", "damaged.json"}) {
        // The text is valid JSON with a project id and an asset list, so the sidecar, temporary
        // and lock files have to be turned away by their names and not by their content.
        writeTextFileSync(folder.file(QStringLiteral("projects/") + name), R"({"projectId":"x","assets":[]})");
    }
    // Overwrites what the loop just put there. This file has an ordinary project name but does not
    // parse, so it tests the other reason for leaving a file out, and the refresh must still
    // finish without an error text.
    writeTextFileSync(folder.file("projects/damaged.json"), "{");
    projectLibraryAwait(library.refreshProjects());
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"second", "first"}));
    EXPECT_FALSE(library.errorText());

    const Project::Ptr opened = projectLibraryAwait(library.openProject("first"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "First");
    EXPECT_EQ(opened->telemetryByAssetId.size(), 1u);
    EXPECT_FALSE(library.openedFromBackup());
    EXPECT_FALSE(library.isBusy());

    // A complete delete takes the main file, the data folder and the map snapshot, and drops the
    // entry from the list without another refresh.
    EXPECT_TRUE(projectLibraryAwait(library.deleteProject("first")));
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"second"}));
    EXPECT_EQ(mapCache.deleted, QStringList{"first"});
    EXPECT_FALSE(QFileInfo::exists(mainOf("first")));
    EXPECT_FALSE(QFileInfo::exists(folder.file("projects/first.data")));
    EXPECT_TRUE(crashReporting.operations.empty());

    // Opening a missing project completes with a null pointer instead of throwing. The failure
    // shows in the error text and in a single projectOpen report, the first one of this test.
    EXPECT_EQ(projectLibraryAwait(library.openProject("first")), nullptr);
    EXPECT_TRUE(library.errorText());
    EXPECT_EQ(crashReporting.operations, std::vector<FailureOperation>{FailureOperation::projectOpen});
}

TEST_F(ProjectLibrary, AProjectWithOnlyItsBackupIsListedOnceAndOpensFromIt) {
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("p", "one", {"a"}))));
    // The second save moves version "one" into the backup and makes "two" the main file. Removing
    // the main file then leaves "one" as the sole copy, which is the name expected on opening.
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("p", "two", {"a"}))));
    QFile::remove(mainOf("p"));
    const QDateTime backupTime = QFileInfo(mainOf("p") + ".bak").lastModified();

    projectLibraryAwait(library.refreshProjects());
    ASSERT_EQ(listedIds(), std::vector<std::string>{"p"});
    // The entry takes its time from the backup, the one file there is, yet its path still names
    // the main file, where the next save will write.
    EXPECT_EQ(library.projects()[0].updatedAt, backupTime);
    EXPECT_EQ(library.projects()[0].path, mainOf("p"));

    const Project::Ptr opened = projectLibraryAwait(library.openProject("p"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "one");
    EXPECT_TRUE(library.openedFromBackup());
    EXPECT_TRUE(library.repository().isOpenedFromBackup("p"));

    // The next write replaces the main file and keeps the backup; later ones refresh it again.
    const std::string backupBytes = readFileBytes(mainOf("p") + ".bak");
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("p", "three", {"a"}))));
    EXPECT_EQ(readFileBytes(mainOf("p") + ".bak"), backupBytes);
    EXPECT_FALSE(library.repository().isOpenedFromBackup("p"));
    // By now "three" is a sound main file, so this save rotates it into the backup in place of
    // "one", while "four" becomes the main file.
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("p", "four", {"a"}))));
    EXPECT_EQ(readJson(mainOf("p") + ".bak").at("name"), "three");
}

TEST_F(ProjectLibrary, SavesOfOneProjectCoalesceWhileAWriteRuns) {
    mapCache.holdSnapshots = true;
    auto running = library.saveProject(storageTestProject("p", "zero", {"a"}));
    // Once a snapshot is held, the write of "zero" is known to be under way and cannot finish. The
    // saves that follow therefore have to queue behind it.
    ASSERT_TRUE(waitUntil([&] { return !mapCache.held.empty(); }));
    EXPECT_TRUE(library.isFlushing());

    // The flags are spread over the requests on purpose: the first asks for telemetry, the second
    // for GPS telemetry, the third for neither. A merge that took over just the newest request's
    // flags would lose the telemetry of the first.
    std::vector<QFuture<std::optional<SavedProjectInfo>>> waiting = {
        library.saveProject(storageTestProject("p", "one", {"a"}, {"a"}, {}, "with telemetry"),
                            {.includeTelemetry = true, .includeGpsTelemetry = false}),
        library.saveProject(storageTestProject("p", "two", {"a"}, {}, {"g"}, "gps"), {.includeGpsTelemetry = true}),
        library.saveProject(storageTestProject("p", "three", {"a", "b"})),
    };
    auto other = library.saveProject(storageTestProject("q", "other", {}));
    // The hold is lifted before the release so that the queued writes get finished snapshots at
    // once. With the hold still on, they would be held in turn and the flush below would not end.
    mapCache.holdSnapshots = false;
    mapCache.releaseHeld();
    projectLibraryAwait(library.flushQueuedSaves());

    // One further write of p, of the newest project with the union of the flags.
    EXPECT_EQ(mapCache.saved, (QStringList{"p", "p", "q"}));
    // Five save calls led to three snapshots: "zero", the merged write of p, and q. All three
    // merged callers get the same info, that of "three", whose assets "a" and "b" give the video
    // count of 2.
    const auto info = projectLibraryAwait(waiting[0]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "three");
    EXPECT_EQ(info->videoCount, 2);
    for (auto& future : waiting) {
        EXPECT_EQ(projectLibraryAwait(future), info);
    }
    EXPECT_TRUE(projectLibraryAwait(running));
    EXPECT_TRUE(projectLibraryAwait(other));
    EXPECT_FALSE(library.isFlushing());

    const Project::Ptr stored = readStoredProject(mainOf("p")).project;
    EXPECT_EQ(stored->name, "three");
    // The newest request had no telemetry: it took over the pending request's map.
    EXPECT_EQ(stored->telemetryByAssetId.find("a")->toJson().at("tag"), "with telemetry");
    EXPECT_TRUE(stored->gpsTelemetryByAssetId.empty());  // "three" had no GPS map of its own
    // With no GPS telemetry to store, the document holds a JSON null for it and not the name of an
    // empty sidecar.
    EXPECT_EQ(readJson(mainOf("p")).at("storage").at("gps"), nullptr);
    // Saving replaces the entry and moves it to the front.
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"q", "p"}));
}

TEST_F(ProjectLibrary, AFailedSaveIsMergedIntoTheNextSaveOfItsProject) {
    // Puts a folder where the save needs its temporary file. The folder inside it keeps it from
    // being empty, so it cannot simply be removed or replaced by a file.
    ASSERT_TRUE(QDir().mkpath(mainOf("p") + ".tmp/blocked"));
    const auto failed = projectLibraryAwait(
        library.saveProject(storageTestProject("p", "one", {"a"}, {"a"}, {}, "lost?"), {.includeTelemetry = true}));
    EXPECT_EQ(failed, std::nullopt);
    ASSERT_TRUE(library.errorText());
    EXPECT_EQ(crashReporting.operations, std::vector<FailureOperation>{FailureOperation::projectSave});

    ASSERT_TRUE(QDir(mainOf("p") + ".tmp").removeRecursively());
    // This save carries no telemetry and does not ask for any. The tag "lost?" can reach the disk
    // just because the failed request's flag and map were kept and merged in, while the name comes
    // from the newer project. Success also clears the error text.
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("p", "two", {"a"}))));
    EXPECT_FALSE(library.errorText());
    const Project::Ptr stored = readStoredProject(mainOf("p")).project;
    EXPECT_EQ(stored->name, "two");
    EXPECT_EQ(stored->telemetryByAssetId.find("a")->toJson().at("tag"), "lost?");
}

TEST_F(ProjectLibrary, TelemetryOfRemovedAssetsIsNotSaved) {
    // Telemetry is given for "a" and "removed", but the project has just the asset "a", so one of
    // the two entries is stored.
    ASSERT_TRUE(projectLibraryAwait(
        library.saveProject(storageTestProject("p", "one", {"a"}, {"a", "removed"}), {.includeTelemetry = true})));
    const Project::Ptr stored = readStoredProject(mainOf("p")).project;
    EXPECT_EQ(stored->telemetryByAssetId.size(), 1u);
    EXPECT_NE(stored->telemetryByAssetId.find("a"), nullptr);
}

TEST_F(ProjectLibrary, ADeleteThatStopsPartWayFailsAndTheProjectIsNoLongerOffered) {
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("p", "one", {"a"}, {"a"}), {.includeTelemetry = true})));
    // The second save creates a backup, so the delete has both project files to remove. If the
    // backup stayed behind, the project could still be listed and opened from it.
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("p", "two", {"a"}, {"a"}), {.includeTelemetry = true})));
    // The extra folder inside the data folder makes the last part of the delete fail, after the
    // files have gone.
    ASSERT_TRUE(QDir().mkpath(folder.file("projects/p.data/sub")));
    projectLibraryAwait(library.refreshProjects());
    ASSERT_EQ(listedIds(), std::vector<std::string>{"p"});

    EXPECT_FALSE(projectLibraryAwait(library.deleteProject("p")));
    EXPECT_TRUE(library.errorText());
    // Checked before the project is opened again further down, because that failed open would add
    // a report of its own.
    EXPECT_EQ(crashReporting.operations, std::vector<FailureOperation>{FailureOperation::projectDelete});
    // The project files went before the data folder failed; nothing left lists or opens.
    EXPECT_FALSE(QFileInfo::exists(mainOf("p")));
    EXPECT_FALSE(QFileInfo::exists(mainOf("p") + ".bak"));
    EXPECT_EQ(fileNames(folder.file("projects/p.data")), QStringList{});
    EXPECT_TRUE(listedIds().empty());
    EXPECT_EQ(projectLibraryAwait(library.openProject("p")), nullptr);
}

TEST_F(ProjectLibrary, AfterDisposalSavesCompleteAtOnceWithNothingWritten) {
    int notifications = 0;
    // Connected before dispose(), so a notification sent by the disposal itself would be counted
    // as well.
    QObject::connect(&library, &ProjectLibraryState::changed, [&] { ++notifications; });
    library.dispose();
    auto future = library.saveProject(storageTestProject("p", "one", {}));
    // Tested without running the event loop: the future must already be finished when
    // saveProject() returns, since nothing will complete it later.
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(root()));
    EXPECT_EQ(notifications, 0);
}

TEST_F(ProjectLibrary, ThumbnailOfTheProjectElseOfTheFirstAssetThatHasOne) {
    Json document = storageTestProject("p", "one", {"a", "b", "c"})->toJson();
    document["assets"][0]["thumbnailPath"] = "";
    document["assets"][1]["thumbnailPath"] = "/thumbs/b.jpg";
    document["assets"][2]["thumbnailPath"] = "/thumbs/c.jpg";
    auto info = projectLibraryAwait(library.saveProject(Project::fromJson(document)));
    ASSERT_TRUE(info);
    // The third asset has a thumbnail too, so this checks that the search goes in asset order and
    // stops at "b".
    EXPECT_EQ(info->thumbnailPath, "/thumbs/b.jpg");

    // The assets keep their thumbnails, so the new result shows that the project's own one comes
    // first.
    document["thumbnailPath"] = "/thumbs/project.jpg";
    info = projectLibraryAwait(library.saveProject(Project::fromJson(document)));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->thumbnailPath, "/thumbs/project.jpg");
}

TEST_F(ProjectLibrary, FindsTheProjectsThatUseAnAiTextDesign) {
    const auto plain = TextOverlayData::defaultOverlay();
    const auto design = plain->copyWith(
        {.style = plain->style()->copyWith({.fontSizeFrac = 0.11}), .aiAnim = std::make_shared<const TextAiAnim>()});
    // Builds the project through JSON, with a single overlay clip that carries the given text, so
    // the search has to recognise the design from its stored form.
    const auto projectWithText = [](const char* id, const TextOverlayData::Ptr& text) {
        Json document = storageTestProject(id, id, {})->toJson();
        document["timeline"]["overlayClips"] = Json::array(
            {{{"clipId", "c"}, {"overlayId", "text"}, {"timelineEndMs", 1000.0}, {"text", text->toJson()}}});
        return Project::fromJson(document);
    };
    // One text for each way to match or miss. "by-media" has the plain look but the right media
    // id, and "same-look" equals the design without any media id. "other-style" differs in font
    // size, 0.05 against 0.11, and "other-media" has the right look but names media-2.
    const auto fromMedia = plain->copyWith({.sourceAiMediaId = "media-1"});
    const auto sameLook = design->copyWith({});
    const auto otherStyle = design->copyWith({.style = design->style()->copyWith({.fontSizeFrac = 0.05})});
    const auto otherMedia = design->copyWith({.sourceAiMediaId = "media-2"});
    for (const auto& [id, text] : std::vector<std::pair<const char*, TextOverlayData::Ptr>>{{"by-media", fromMedia},
                                                                                            {"same-look", sameLook},
                                                                                            {"other-style", otherStyle},
                                                                                            {"other-media", otherMedia},
                                                                                            {"plain", plain}}) {
        ASSERT_TRUE(projectLibraryAwait(library.saveProject(projectWithText(id, text))));
    }
    ASSERT_TRUE(projectLibraryAwait(library.saveProject(storageTestProject("no-clips", "none", {}))));

    // Collects into a set because the order of the search results is not part of what is checked.
    const auto ids = [](const std::vector<SavedProjectInfo>& found) {
        std::set<std::string> result;
        for (const auto& info : found) {
            result.insert(info.projectId);
        }
        return result;
    };
    EXPECT_EQ(ids(projectLibraryAwait(library.loadSavedAiTextDesigns(design, "media-1"))),
              (std::set<std::string>{"by-media", "same-look"}));
    // A design without an animated-text definition matches by its media only.
    EXPECT_EQ(ids(projectLibraryAwait(library.loadSavedAiTextDesigns(TextOverlayData::defaultOverlay(), "media-2"))),
              (std::set<std::string>{"other-media"}));
    // With no design and an unknown media id there is nothing to match by, and the answer is empty
    // rather than a failure.
    EXPECT_TRUE(projectLibraryAwait(library.loadSavedAiTextDesigns(nullptr, "nothing")).empty());
    EXPECT_EQ(library.projects().size(), 6u);  // the search leaves the library list alone
}

// The search for a design's projects is asked for by a tile that may go away: stopping it is no
// failure of the library, while a folder that cannot be read is one.
TEST_F(ProjectLibrary, TheSearchForADesignStopsWhenCancelledAndReportsAnUnreadableFolder) {
    const auto design = TextOverlayData::defaultOverlay()->copyWith({.sourceAiMediaId = "media-1"});
    // All three projects use the design, so an empty answer further down can come from the
    // cancellation alone.
    for (const char* id : {"a", "b", "c"}) {
        Json document = storageTestProject(id, id, {})->toJson();
        document["timeline"]["overlayClips"] = Json::array(
            {{{"clipId", "c"}, {"overlayId", "text"}, {"timelineEndMs", 1000.0}, {"text", design->toJson()}}});
        ASSERT_TRUE(projectLibraryAwait(library.saveProject(Project::fromJson(document))));
    }
    // Connected after the saves, whose own notifications would otherwise be counted.
    int notifications = 0;
    QObject::connect(&library, &ProjectLibraryState::changed, [&] { ++notifications; });

    // The worker itself stops before the next file once its token is cancelled.
    WorkCancellation stopped;
    stopped.cancel();
    // Called directly, the scan throws WorkCancelled. Called through the library, the same
    // cancelled token gives an empty list, with no error text, report or notification.
    EXPECT_THROW(scanProjectLibrary(ProjectScanRequest{root(), std::string("media-1"), design, stopped}),
                 WorkCancelled);

    EXPECT_TRUE(projectLibraryAwait(library.loadSavedAiTextDesigns(design, "media-1", stopped)).empty());
    EXPECT_FALSE(library.errorText());
    EXPECT_TRUE(crashReporting.operations.empty());
    EXPECT_EQ(notifications, 0);
    // The same search without the cancelled token finds all three projects, and the earlier
    // cancellation leaves no trace in the library.
    EXPECT_EQ(projectLibraryAwait(library.loadSavedAiTextDesigns(design, "media-1")).size(), 3u);

    // A projects "folder" that is a file cannot be listed.
    const QString notAFolder = folder.file("not-a-folder");
    ASSERT_TRUE(writeFileAtomically(notAFolder, QByteArray("x")));
    // A second library that shares the crash reporter. The reporter was still empty above, so the
    // single projectList entry must come from this one.
    ProjectLibraryState broken(crashReporting, mapCache, notAFolder);
    int brokenNotifications = 0;
    QObject::connect(&broken, &ProjectLibraryState::changed, [&] { ++brokenNotifications; });
    EXPECT_TRUE(projectLibraryAwait(broken.loadSavedAiTextDesigns(design, "media-1")).empty());
    EXPECT_TRUE(broken.errorText());
    EXPECT_EQ(crashReporting.operations, std::vector<FailureOperation>{FailureOperation::projectList});
    EXPECT_EQ(brokenNotifications, 1);
}
