/*
 * Covers the name-based search for files that belong to an Insta360 recording: the second lens,
 * the low-resolution proxy, GPX tracks, and the source of a generated preview. Each test lays out
 * small files in a temporary folder or a temporary home, then compares the path found with the one
 * expected. The order in which files are created and removed matters, because later checks in a
 * test rely on what earlier ones left on disk. File contents count only in the preview search,
 * which compares sizes, and in the sidecar, which holds a path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "core/atomic_file_write.h"
#include "insta360/model/insta360_companion_files.h"
#include "support/process_support.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Creates the missing parent folders first, so a deep path can be given in one go, and hands the
// path back so that a call can both make a file and name it. The default content is one byte.
QString touch(const QString& path, const std::string& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeTextFileSync(path, bytes);
    return path;
}

}  // namespace

TEST(Insta360Companions, LensProxyAndGpxNames) {
    TempFolder folder;
    const QString first = touch(folder.file(QStringLiteral("VID_20240101_120000_00_001.insv")));
    const QString second = touch(folder.file(QStringLiteral("VID_20240101_120000_10_001.insv")));
    // The pair differs in the lens number alone, 00 against 10, and the search goes one way: the
    // 10 file has no pair of its own.
    EXPECT_EQ(Insta360CompanionFiles::pairedLensPathFor(first), second.toStdString());
    EXPECT_FALSE(Insta360CompanionFiles::pairedLensPathFor(second));
    // A lower-case prefix and an upper-case extension are accepted, and the pair is still found
    // under its usual spelling, "VID_" and ".insv".
    const QString lower = touch(folder.file(QStringLiteral("vid_20240101_130000_00_002.INSV")));
    const QString lowerSecond = touch(folder.file(QStringLiteral("VID_20240101_130000_10_002.insv")));
    EXPECT_EQ(Insta360CompanionFiles::pairedLensPathFor(lower), lowerSecond.toStdString());
    EXPECT_FALSE(
        Insta360CompanionFiles::pairedLensPathFor(folder.file(QStringLiteral("VID_20240101_140000_00_003.insv"))));

    // Proxy candidates in order: each found only once the ones before it are gone.
    const char* const proxies[] = {"LRV_20240101_120000_00_001.insv", "LRV_VID_20240101_120000_00_001.insv",
                                   "LRV_VID_20240101_120000_00_001.lrv", "VID_20240101_120000_00_001.lrv"};
    // All four exist before the first lookup, so the loop below tests their order of preference
    // and not just that each name is known.
    for (const char* proxy : proxies) {
        touch(folder.file(QString::fromLatin1(proxy)));
    }
    for (const char* proxy : proxies) {
        const QString path = folder.file(QString::fromLatin1(proxy));
        EXPECT_EQ(Insta360CompanionFiles::lrvProxyPathFor(first), path.toStdString());
        // Removing the winner lets the next candidate come up in the following pass; after the
        // last pass none is left.
        QFile::remove(path);
    }
    EXPECT_FALSE(Insta360CompanionFiles::lrvProxyPathFor(first));

    touch(folder.file(QStringLiteral("VID_20240101_120000_00_001.gpx")));
    touch(folder.file(QStringLiteral("VID_20240101_120000.gpx")));
    // The track with the recording's full name comes before the one that stops after date and
    // time.
    EXPECT_EQ(Insta360CompanionFiles::findGpxCompanions(first),
              (std::vector<QString>{folder.file(QStringLiteral("VID_20240101_120000_00_001.gpx")),
                                    folder.file(QStringLiteral("VID_20240101_120000.gpx"))}));
    // A name outside the camera's pattern is matched by its own stem alone.
    const QString clip = touch(folder.file(QStringLiteral("clip.mp4")));
    touch(folder.file(QStringLiteral("clip.gpx")));
    EXPECT_EQ(Insta360CompanionFiles::findGpxCompanions(clip),
              std::vector<QString>{folder.file(QStringLiteral("clip.gpx"))});
    EXPECT_TRUE(Insta360CompanionFiles::findGpxCompanions(folder.file(QStringLiteral("gone.mp4"))).empty());
}

TEST(Insta360Companions, PathFunctions) {
    // The extension matches in any case, but the folder name must match exactly; both kinds of
    // slash separate folders.
    EXPECT_TRUE(isNativeInsta360PreviewTempFile(QStringLiteral("/tmp/orvelle-insta360-native-preview/a.MP4")));
    EXPECT_TRUE(isNativeInsta360PreviewTempFile(QStringLiteral("C:\\Temp\\orvelle-insta360-native-preview\\a.mp4")));
    EXPECT_FALSE(isNativeInsta360PreviewTempFile(QStringLiteral("/tmp/Orvelle-Insta360-Native-Preview/a.mp4")));
    EXPECT_FALSE(isNativeInsta360PreviewTempFile(QStringLiteral("/tmp/orvelle-insta360-native-preview/a.mov")));
    // Empty parts are not counted, so "/a//b\c/" has the three segments a, b and c.
    EXPECT_EQ(pathSegmentCount(QStringLiteral("/a//b\\c/")), 3);
    EXPECT_EQ(baseNameOfPath(QStringLiteral("a\\b/c.mp4")), QStringLiteral("c.mp4"));
    EXPECT_EQ(Insta360CompanionFiles::fileNameOf(QStringLiteral("a\\b/c.mp4")), QStringLiteral("c.mp4"));
    // The sibling keeps the separator its neighbour was written with, and a bare name gives a bare
    // name.
    EXPECT_EQ(Insta360CompanionFiles::siblingPath(QStringLiteral("a\\b.mp4"), QStringLiteral("c")),
              QStringLiteral("a\\c"));
    EXPECT_EQ(Insta360CompanionFiles::siblingPath(QStringLiteral("b.mp4"), QStringLiteral("c")), QStringLiteral("c"));
    EXPECT_TRUE(isGpxPath(QStringLiteral("ride.GPX")));
}

TEST(Insta360Companions, SourceOfAGeneratedPreview) {
    ScopedUserFolders user;
    const QString home = user.home();
    const QString previewFolder = user.root() + QStringLiteral("/tmp/orvelle-insta360-native-preview");
    // The preview's name carries the source path with its separators, underscores and dot turned
    // into dashes. Its five bytes are the size a candidate must have.
    const QString preview =
        touch(previewFolder + QStringLiteral("/Users-ann-Movies-VID-20240101-120000-00-001-insv-preview.mp4"), "12345");
    const QString wanted = QStringLiteral("VID_20240101_120000_00_001.insv");

    // Nothing anywhere yet: the preview itself.
    EXPECT_EQ(awaitFuture(resolveOriginalSourcePath(preview)), preview);
    // Six levels below a media folder is too deep; a wrong size is skipped.
    touch(home + QStringLiteral("/Movies/1/2/3/4/5/") + wanted, "12345");
    // Right name and near enough to be searched, but four bytes long against the preview's five.
    touch(home + QStringLiteral("/Desktop/") + wanted, "1234");
    EXPECT_EQ(awaitFuture(resolveOriginalSourcePath(preview)), preview);
    // One folder less deep than the file under Movies, and of the right size, so this one is
    // taken.
    const QString found = touch(home + QStringLiteral("/Documents/1/2/3/4/") + wanted, "12345");
    EXPECT_EQ(awaitFuture(findOriginalInsvByName(preview)), found);

    // A sidecar counts only with an absolute path of an existing file.
    const QString sidecar = preview + QStringLiteral(".source-path");
    // Neither the name nor the one-byte size fits the preview, so this file can be reached only
    // through the sidecar.
    const QString elsewhere = touch(user.root() + QStringLiteral("/elsewhere/source.insv"));
    struct Case {
        std::string text;
        QString answer;
    };
    // White space around the path is trimmed. A blank text, a missing file, a relative path and a
    // folder are each passed over, and the answer falls back to the file found by name.
    for (const Case& c : {Case{"  " + elsewhere.toStdString() + "\n", elsewhere}, Case{"   ", found},
                          Case{(user.root() + QStringLiteral("/missing.insv")).toStdString(), found},
                          Case{"elsewhere/source.insv", found}, Case{user.root().toStdString(), found}}) {
        writeTextFileSync(sidecar, c.text);
        EXPECT_EQ(awaitFuture(resolveOriginalSourcePath(preview)), c.answer) << c.text;
    }
    // A video outside the preview folder is its own source.
    const QString plain = touch(user.root() + QStringLiteral("/clip.mp4"));
    EXPECT_EQ(awaitFuture(resolveOriginalSourcePath(plain)), plain);
}

TEST(Insta360Companions, MediaFoldersAndTheirNames) {
    ScopedUserFolders user;
    ScopedEnvironment environment;
    QDir().mkpath(user.home() + QStringLiteral("/Downloads"));
    QDir().mkpath(user.home() + QStringLiteral("/Movies"));
    // Only folders that exist are listed; the home holds no Desktop or Documents here.
    EXPECT_EQ(mediaSearchDirectories(QStringLiteral("x.mp4")),
              (QStringList{user.home() + QStringLiteral("/Downloads"), user.home() + QStringLiteral("/Movies")}));
    // Without a home there is nowhere to look, so the searches below have to end with an empty
    // list or the preview itself.
    environment.unset("HOME");
    EXPECT_TRUE(mediaSearchDirectories(QStringLiteral("x.mp4")).isEmpty());
    // A user name that is not one plain path part is not used.
    EXPECT_TRUE(mediaSearchDirectories(QStringLiteral("Users-..-Desktop-x.mp4")).isEmpty());
    const QString preview =
        touch(user.root() + QStringLiteral("/orvelle-insta360-native-preview/VID-20240101-120000-00-001-insv-a.mp4"));
    EXPECT_EQ(awaitFuture(resolveOriginalSourcePath(preview)), preview);
    // A root folder that does not exist gives no result and no error.
    EXPECT_FALSE(awaitFuture(findFileInTree(user.root() + QStringLiteral("/none"), QStringLiteral("a"), 1)));
}
