/*
 * Checks where the program looks for ffmpeg and ffprobe and which place wins, using small scripts
 * in a sandbox instead of the real programs. Three searches are compared: the resolver, the
 * low-priority lookup and the export's own, which also looks in a vendor folder and can ask
 * Node.js. A fixture controls PATH, the configured path and the program folder, and each test then
 * adds or removes files and asks again. Other tests check that candidates with loose permissions
 * and those lying only in the current folder are not chosen.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "export/model/export_ffmpeg_locator.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "util/model/ffmpeg_resolver.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::ScopedEnvironment;
using orvelle::testing::TempFolder;

namespace {

// Writes the file, making its folders as needed, and sets its permissions outright. Whatever the
// umask, group and others get no access, which matters because a group-writable program in a
// development tree is refused.
QString writeFile(const QString& path, const QByteArray& content, bool executable) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) {
        permissions |= QFile::ExeOwner;
    }
    file.setPermissions(permissions);
    return path;
}

// A script that succeeds at once whatever its arguments, should a search start it.
QString writeProgram(const QString& path) {
    return writeFile(path, "#!/bin/sh\nexit 0\n", true);
}

// A sandbox with an empty PATH, no FFMPEG_BINARY_PATH and a program folder of its own
// ("<root>/install/bin"), so each test decides where ffmpeg is.
class FfmpegSearch : public ::testing::Test {
protected:
    // Node.js is looked up in the initializer, while PATH is still the real one. In the body PATH
    // becomes an empty folder, where nothing would be found.
    FfmpegSearch() : systemNode(QStandardPaths::findExecutable(QStringLiteral("node"))) {
        QDir().mkpath(programFolder());
        QDir().mkpath(pathFolder());
        environment.set("PATH", pathFolder());
        environment.unset("FFMPEG_BINARY_PATH");
    }

    QString programFolder() const { return root.file(QStringLiteral("install/bin")); }
    QString pathFolder() const { return root.file(QStringLiteral("path")); }

    // Turns the not-found error into nullopt, so that the result compares like that of the
    // resolver, and checks the message on the way. Any other exception fails the test.
    std::optional<QString> lowPriority() const {
        try {
            return lowPriorityFfmpegExecutable(programFolder());
        } catch (const FfmpegNotFoundError& failure) {
            EXPECT_STREQ(failure.what(), "Could not locate ffmpeg binary.");
            return std::nullopt;
        }
    }

    std::optional<QString> forExport() const {
        try {
            // The wait is inside the try because the error may come out of the future and not out
            // of the call itself.
            return awaitFuture(resolveExportFfmpeg(programFolder()));
        } catch (const FfmpegNotFoundError& failure) {
            EXPECT_STREQ(failure.what(), "Could not locate ffmpeg. Install ffmpeg or set FFMPEG_BINARY_PATH.");
            return std::nullopt;
        }
    }

    // Puts the real Node.js on the sandbox's PATH; false when it is not installed.
    bool offerNode() const {
        // The order matters: with no Node.js found, no link is attempted.
        return !systemNode.isEmpty() && QFile::link(systemNode, pathFolder() + QStringLiteral("/node"));
    }

    const QString systemNode;
    TempFolder root;
    ScopedEnvironment environment;
};

}  // namespace

// Places are filled from the weakest to the strongest, and earlier ones stay, so each new answer
// shows one place beating those below it. From last to first they are PATH, the installer package,
// the runtime copy and the configured path. For the export, the vendor folder comes between the
// last two.
TEST_F(FfmpegSearch, EachPlaceWinsOverTheOnesAfterIt) {
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfmpeg(), std::nullopt);
    EXPECT_EQ(lowPriority(), std::nullopt);
    EXPECT_EQ(forExport(), std::nullopt);

    const QString onPath = writeProgram(pathFolder() + QStringLiteral("/ffmpeg"));
    // Each question goes to a new resolver, since one that has found a program keeps its answer
    // while that file exists.
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfmpeg(), onPath);
    EXPECT_EQ(lowPriority(), onPath);
    EXPECT_EQ(forExport(), onPath);

    // A development tree above the program serves the export only; an installer package the others.
    const QString vendored = writeProgram(root.file(QStringLiteral("vendor/ffmpeg/linux/ffmpeg")));
    const QString installed =
        writeProgram(root.file(QStringLiteral("node_modules/@ffmpeg-installer/linux-x64/ffmpeg")));
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfmpeg(), installed);
    EXPECT_EQ(lowPriority(), installed);
    EXPECT_EQ(forExport(), vendored);

    // The runtime copy wins over the installer package, but the export looks in a development
    // tree first.
    const QString runtime = writeProgram(programFolder() + QStringLiteral("/runtime/ffmpeg"));
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfmpeg(), runtime);
    EXPECT_EQ(lowPriority(), runtime);
    EXPECT_EQ(forExport(), vendored);
    ASSERT_TRUE(QFile::remove(vendored));
    // With the vendor copy gone the export takes the runtime copy, though the installer package
    // and PATH still offer theirs.
    EXPECT_EQ(forExport(), runtime);

    const QString configured = writeProgram(root.file(QStringLiteral("custom/ffmpeg")));
    environment.set("FFMPEG_BINARY_PATH", configured);
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfmpeg(), configured);
    EXPECT_EQ(lowPriority(), configured);
    EXPECT_EQ(forExport(), configured);
}

// A program in a folder above the install is run only if other users could not have put it there.
// Each case loosens some modes and expects either the tree's program or, when that is refused, the
// one on PATH.
TEST_F(FfmpegSearch, DevelopmentTreeProgramsOthersCouldHavePlantedAreNotRun) {
    const QString onPath = writeProgram(pathFolder() + QStringLiteral("/ffmpeg"));
    const QString vendored = writeProgram(root.file(QStringLiteral("vendor/ffmpeg/linux/ffmpeg")));
    const QString installed =
        writeProgram(root.file(QStringLiteral("node_modules/@ffmpeg-installer/linux-x64/ffmpeg")));
    struct Case {
        const char* name;
        QStringList paths;  // relative to the sandbox
        mode_t mode;
        bool accepted;
    };
    // Group write access on the program itself is enough to refuse it. The install folder holds
    // neither program, but the search passes through it on its way up, and anyone able to write
    // there could add a tree of their own. The sticky bit makes a world-writable folder
    // acceptable, because in it users cannot rename or delete what belongs to others.
    const Case cases[] = {
        {"as made", {}, 0, true},
        {"the programs group-writable",
         {"vendor/ffmpeg/linux/ffmpeg", "node_modules/@ffmpeg-installer/linux-x64/ffmpeg"},
         0770,
         false},
        {"a folder above them world-writable", {"vendor", "node_modules"}, 0777, false},
        {"a folder between the program and the tree world-writable", {"install"}, 0777, false},
        {"a world-writable folder with the sticky bit", {"vendor", "node_modules"}, 01777, true},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<QByteArray, mode_t>> restore;
        for (const QString& relative : c.paths) {
            const QByteArray path = QFile::encodeName(root.file(relative));
            struct stat status {};
            ASSERT_EQ(::stat(path.constData(), &status), 0) << path.constData();
            // Only the permission bits are kept, including the sticky bit, since st_mode also
            // holds the file type.
            restore.emplace_back(path, status.st_mode & 07777);
            ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        }
        // A refused program does not end the search; it goes on to the next place.
        EXPECT_EQ(forExport(), c.accepted ? vendored : onPath) << c.name;
        EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfmpeg(), c.accepted ? installed : onPath) << c.name;
        EXPECT_EQ(lowPriority(), c.accepted ? installed : onPath) << c.name;
        // The old modes are put back so that the next case differs from the starting state only by
        // its own change.
        for (const auto& [path, mode] : restore) {
            ::chmod(path.constData(), mode);
        }
    }
}

TEST_F(FfmpegSearch, UnusableConfiguredPathsAreSkipped) {
    const QString onPath = writeProgram(pathFolder() + QStringLiteral("/ffmpeg"));
    const QString notExecutable = writeFile(root.file(QStringLiteral("plain/ffmpeg")), "data", false);
    // A missing file, one without execute permission, a folder and a blank value. The folder has
    // its execute bit set, as folders do, so checking that bit alone would accept it.
    for (const QString& value :
         {root.file(QStringLiteral("missing/ffmpeg")), notExecutable, root.path(), QStringLiteral("   ")}) {
        environment.set("FFMPEG_BINARY_PATH", value);
        EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfmpeg(), onPath) << value.toStdString();
        EXPECT_EQ(lowPriority(), onPath) << value.toStdString();
        EXPECT_EQ(forExport(), onPath) << value.toStdString();
    }
}

TEST_F(FfmpegSearch, AConfiguredRelativePathIsRememberedAbsoluteUntilItsFileDisappears) {
    const QString configured = writeProgram(root.file(QStringLiteral("tools/ffmpeg")));
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    environment.set("FFMPEG_BINARY_PATH", QStringLiteral("tools/ffmpeg"));
    FfmpegResolver resolver(programFolder());
    const std::optional<QString> found = resolver.resolveFfmpeg();
    // From here the relative path no longer leads to the program, so only an absolute answer stays
    // usable.
    QDir::setCurrent(previousFolder);
    EXPECT_EQ(found, QFileInfo(configured).absoluteFilePath());

    // Remembered: a runtime copy that appears later is not looked at while the first file exists.
    const QString runtime = writeProgram(programFolder() + QStringLiteral("/runtime/ffmpeg"));
    environment.unset("FFMPEG_BINARY_PATH");
    // The variable is unset and a runtime copy exists, so a new search would answer differently;
    // the old answer shows that none was made.
    EXPECT_EQ(resolver.resolveFfmpeg(), found);

    ASSERT_TRUE(QFile::remove(configured));
    // The remembered file is gone, so the search starts afresh and finds the runtime copy. Without
    // this check the resolver would go on naming a program that no longer exists.
    EXPECT_EQ(resolver.resolveFfmpeg(), runtime);
    ASSERT_TRUE(QFile::remove(runtime));
    EXPECT_EQ(resolver.resolveFfmpeg(), std::nullopt);
}

// ffprobe is derived from the ffmpeg that was found: custom/ffmpeg leads to custom/ffprobe. PATH
// is asked only when that file is missing, which keeps the two programs from the same place where
// possible.
TEST_F(FfmpegSearch, FfprobeIsTheSiblingOfFfmpegElseOnThePath) {
    const QString ffprobeOnPath = writeProgram(pathFolder() + QStringLiteral("/ffprobe"));
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfprobe(), std::nullopt);  // no ffmpeg, no ffprobe

    const QString configured = writeProgram(root.file(QStringLiteral("custom/ffmpeg")));
    environment.set("FFMPEG_BINARY_PATH", configured);
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfprobe(), ffprobeOnPath);  // no sibling yet
    const QString sibling = writeProgram(root.file(QStringLiteral("custom/ffprobe")));
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfprobe(), sibling);

    // A name that does not end in "ffmpeg" has no sibling; it is never answered as ffprobe itself.
    const QString capitalised = writeProgram(root.file(QStringLiteral("other/FFMPEG")));
    environment.set("FFMPEG_BINARY_PATH", capitalised);
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfprobe(), ffprobeOnPath);
    ASSERT_TRUE(QFile::remove(ffprobeOnPath));
    EXPECT_EQ(FfmpegResolver(programFolder()).resolveFfprobe(), std::nullopt);
}

// The current folder is wherever the user happened to start the program, so nothing in it may
// decide what is run. It gets a vendor copy, an installer package and a Node.js module naming a
// third program.
TEST_F(FfmpegSearch, ProgramsPlantedInTheCurrentFolderAreNeverChosen) {
    TempFolder startFolder;  // not above the program folder
    writeProgram(startFolder.file(QStringLiteral("vendor/ffmpeg/linux/ffmpeg")));
    writeProgram(startFolder.file(QStringLiteral("node_modules/@ffmpeg-installer/linux-x64/ffmpeg")));
    const QString planted = writeProgram(startFolder.file(QStringLiteral("planted/ffmpeg")));
    writeFile(startFolder.file(QStringLiteral("node_modules/@ffmpeg-installer/ffmpeg/index.js")),
              "module.exports = { path: '" + planted.toUtf8() + "' };\n", false);
    // The result is ignored on purpose: without Node.js the other planted programs are still
    // tested.
    offerNode();
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(startFolder.path()));
    // All three searches run while the planted folder is current. The results are compared only
    // after the old folder is restored.
    const std::optional<QString> resolved = FfmpegResolver(programFolder()).resolveFfmpeg();
    const std::optional<QString> lowPriorityFound = lowPriority();
    const std::optional<QString> exportFound = forExport();
    QDir::setCurrent(previousFolder);
    EXPECT_EQ(resolved, std::nullopt);
    EXPECT_EQ(lowPriorityFound, std::nullopt);
    EXPECT_EQ(exportFound, std::nullopt);
}

TEST_F(FfmpegSearch, TheExportAsksNodeForTheInstallerPackageOfTheProgramFolder) {
    if (!offerNode()) {
        GTEST_SKIP() << "Node.js is not installed";
    }
    // This folder is none of the places searched directly, and PATH offers only node, so the
    // program can be found only through the path that the package's module exports.
    const QString packaged = writeProgram(root.file(QStringLiteral("packaged/ffmpeg")));
    writeFile(programFolder() + QStringLiteral("/node_modules/@ffmpeg-installer/ffmpeg/index.js"),
              "module.exports = { path: '" + packaged.toUtf8() + "' };\n", false);
    EXPECT_EQ(forExport(), packaged);
}
