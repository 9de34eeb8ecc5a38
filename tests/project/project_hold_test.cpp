#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "map/model/map_cache_registry.h"
#include "project/model/project_holds.h"
#include "project/model/project_library_state.h"
#include "project_storage_test_support.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle;
using orvelle::testing::builtProgram;
using orvelle::testing::readJson;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::storageTestProject;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;

namespace {

template <typename T>
T awaitLibrary(QFuture<T> future) {
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 60000));
    if constexpr (!std::is_void_v<T>) {
        return future.result();
    }
}

// A second running program with project `projectId` open on `root`.
class HolderProgram {
public:
    HolderProgram(const QString& root, const QString& projectId, const QString& name) {
        process_.start(builtProgram(QStringLiteral("project_holder_child")), {root, projectId, name});
    }
    ~HolderProgram() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

    // True once the program holds its project; false when it ended without.
    bool waitUntilHolding() {
        return waitUntil(
            [&] {
                output_ += process_.readAllStandardOutput();
                return output_.contains("held\n") || process_.state() == QProcess::NotRunning;
            },
            60000) &&
               output_.contains("held\n");
    }
    void quit() {
        process_.write("quit\n");
        process_.closeWriteChannel();
        ASSERT_TRUE(process_.waitForFinished(30000));
        ASSERT_EQ(process_.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    }
    void kill() {
        process_.kill();
        ASSERT_TRUE(process_.waitForFinished(30000));
    }
    // Waits for the end of a program that could not hold its project.
    int exitCode() {
        EXPECT_TRUE(process_.state() == QProcess::NotRunning || process_.waitForFinished(60000));
        return process_.exitCode();
    }

private:
    QProcess process_;
    QByteArray output_;
};

class ProjectHold : public ::testing::Test {
protected:
    QString root() const { return folder.file("projects"); }
    QString mainOf(const char* id) const { return folder.file(QStringLiteral("projects/%1.json").arg(id)); }

    TempFolder folder;
    RecordingCrashReporting crashReporting;
    MapCacheRegistry mapCache{folder.file("map-cache")};
    ProjectLibraryState library{crashReporting, mapCache, folder.file("projects")};
};

}  // namespace

// Two programs on one application-data folder: while the other program has "ride" open, this
// one neither opens it nor writes over it (and keeps its own edits for later); other projects
// are untouched by the hold. Whether the other program closes or is killed, its hold goes and
// the project opens and saves here, after which the other way round is refused.
TEST_F(ProjectHold, AProjectOpenInAnotherProgramIsNeitherOpenedNorOverwritten) {
    struct Case {
        const char* name;
        bool killed;
    };
    for (const Case& leaving : {Case{"closed", false}, Case{"killed", true}}) {
        SCOPED_TRACE(leaving.name);
        const std::string id = std::string("ride-") + leaving.name;
        HolderProgram other(root(), QString::fromStdString(id), QStringLiteral("theirs"));
        ASSERT_TRUE(other.waitUntilHolding());
        const QString main = mainOf(id.c_str());

        EXPECT_EQ(awaitLibrary(library.openProject(id)), nullptr);
        EXPECT_TRUE(library.openRefusedAsHeld());
        EXPECT_EQ(awaitLibrary(library.saveProject(storageTestProject(id, "mine", {"a"}))), std::nullopt);
        EXPECT_EQ(readJson(main).at("name"), "theirs");
        EXPECT_EQ(library.errorText(), QString::fromUtf8(kProjectHeldElsewhereText));
        EXPECT_FALSE(awaitLibrary(library.deleteProject(id)));
        EXPECT_EQ(readJson(main).at("name"), "theirs");
        EXPECT_EQ(library.errorText(), QString::fromUtf8(kProjectHeldElsewhereText));
        EXPECT_TRUE(crashReporting.reports.empty());
        EXPECT_TRUE(awaitLibrary(library.saveProject(storageTestProject(id + "-other", "free", {}))));

        if (leaving.killed) {
            other.kill();
            // The dead program's lock is still there, and is taken over.
            EXPECT_TRUE(QFileInfo::exists(projectHoldPath(main)));
        } else {
            other.quit();
        }

        const Project::Ptr opened = awaitLibrary(library.openProject(id));
        ASSERT_TRUE(opened);
        EXPECT_FALSE(library.openRefusedAsHeld());
        EXPECT_EQ(opened->name, "theirs");
        ASSERT_TRUE(awaitLibrary(library.saveProject(storageTestProject(id, "mine again", {"a"}))));
        EXPECT_EQ(readJson(main).at("name"), "mine again");

        HolderProgram refused(root(), QString::fromStdString(id), QStringLiteral("late"));
        EXPECT_FALSE(refused.waitUntilHolding());
        EXPECT_EQ(refused.exitCode(), 1);
        EXPECT_EQ(readJson(main).at("name"), "mine again");
    }
}

// Leaving a project lets go of it only once no save of it waits, so the last edits reach the
// file first; the project left for is held from its first save on.
TEST_F(ProjectHold, AProjectLeftIsLetGoAfterItsQueuedSaves) {
    ProjectLibraryState second(crashReporting, mapCache, root());
    ASSERT_TRUE(awaitLibrary(library.saveProject(storageTestProject("a", "one", {}))));
    library.setOpenProject("a");
    EXPECT_EQ(awaitLibrary(second.openProject("a")), nullptr);
    EXPECT_TRUE(second.openRefusedAsHeld());

    // A save of "a" still runs when the window moves on to "b": "a" stays held until it is written.
    QFuture<std::optional<SavedProjectInfo>> lastSave = library.saveProject(storageTestProject("a", "two", {}));
    QFuture<std::optional<SavedProjectInfo>> next = library.saveProject(storageTestProject("b", "new", {}));
    library.setOpenProject("b");
    ASSERT_TRUE(library.isFlushing());
    EXPECT_EQ(awaitLibrary(second.openProject("a")), nullptr);
    EXPECT_TRUE(second.openRefusedAsHeld());
    EXPECT_TRUE(awaitLibrary(lastSave));
    EXPECT_TRUE(awaitLibrary(next));
    ASSERT_TRUE(waitUntil([&] { return !library.isFlushing(); }));

    const Project::Ptr opened = awaitLibrary(second.openProject("a"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "two");
    EXPECT_EQ(awaitLibrary(second.openProject("b")), nullptr);
    EXPECT_TRUE(second.openRefusedAsHeld());
    EXPECT_EQ(awaitLibrary(library.saveProject(storageTestProject("a", "three", {}))), std::nullopt);
    EXPECT_EQ(readJson(mainOf("a")).at("name"), "two");

    // Moving on while idle lets go at once.
    ASSERT_TRUE(waitUntil([&] { return !library.isFlushing(); }));
    library.setOpenProject("c");
    EXPECT_TRUE(awaitLibrary(second.openProject("b")));

    // A library that goes lets go of everything it held.
    auto closing = std::make_unique<ProjectLibraryState>(crashReporting, mapCache, root());
    ASSERT_TRUE(awaitLibrary(closing->saveProject(storageTestProject("d", "last", {}))));
    EXPECT_EQ(awaitLibrary(second.openProject("d")), nullptr);
    closing.reset();
    EXPECT_TRUE(awaitLibrary(second.openProject("d")));

    // A project deleted is let go with its files, unless it is the one open.
    second.setOpenProject("a");
    EXPECT_TRUE(awaitLibrary(second.deleteProject("d")));
    EXPECT_FALSE(QFileInfo::exists(projectHoldPath(mainOf("d"))));
    EXPECT_TRUE(awaitLibrary(second.deleteProject("a")));
    EXPECT_TRUE(QFileInfo::exists(projectHoldPath(mainOf("a"))));
    EXPECT_EQ(awaitLibrary(library.saveProject(storageTestProject("a", "back", {}))), std::nullopt);
}
