/*
 * Tests the model behind the missing media dialog, without any widgets: which items of a project
 * count as missing, how relinking changes a copy of the project, how a folder listing is matched
 * by file name, and which texts are shown. A state is initialized from a project and a set of
 * unreadable paths; its missing items are then passed back to be relinked singly or from an index,
 * and the list is asked for again. Replacement files are created first, because relinking records
 * their size and time.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <limits>

#include "core/atomic_file_write.h"
#include "core/file_system_error.h"
#include "project/model/missing_media.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::TempFolder;

namespace {

// The width is there to show that relinking keeps the fields it has no new value for. The path is
// only stored, so it may name a file that doesn't exist.
MediaAsset::Ptr video(const std::string& id, const std::string& path, double durationMs = 1000.0) {
    auto asset = std::make_shared<MediaAsset>();
    asset->assetId = id;
    asset->filePath = path;
    asset->durationMs = durationMs;
    asset->sourceWidth = 1920;
    return asset;
}

AudioAsset::Ptr audio(const std::string& id, const std::string& path, std::optional<std::string> sourceVideo = {},
                      AudioAssetKind kind = AudioAssetKind::importedFile) {
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->sourcePath = path;
    asset->sourceVideoAssetId = std::move(sourceVideo);
    asset->kind = kind;
    asset->sampleRate = 44100;
    return asset;
}

Project::Ptr projectOf(std::vector<MediaAsset::Ptr> assets, std::vector<AudioAsset::Ptr> audioAssets) {
    auto project = std::make_shared<Project>();
    project->projectId = "p1";
    project->assets = makeSharedList(std::move(assets));
    project->audioAssets = makeSharedList(std::move(audioAssets));
    return project;
}

// Returns the path so that a file can be created right inside a call that builds a project.
QString touch(const QString& path, std::string_view bytes = "data") {
    writeTextFileSync(path, bytes);
    return path;
}

// The prefix tells videos and sounds apart and the order is kept, so a comparison checks both.
// Only the pointer that fits the kind is read, as the other may be null.
std::vector<std::string> rowIds(const MissingMediaDialogState& state) {
    std::vector<std::string> ids;
    for (const auto& row : state.missingItems()) {
        ids.push_back(row.kind == MissingMediaKind::video ? "v:" + row.video->assetId : "a:" + row.audio->id);
    }
    return ids;
}

}  // namespace

TEST(MissingMedia, ExtractedAudioFollowsItsVideo) {
    TempFolder folder;
    // Nothing is created here. The video and the audio taken from it share this path, while the
    // second sound names a source video that isn't in the project.
    const std::string gone = folder.stdPath("gone/clip.MP4");
    const auto project = projectOf({video("v1", gone), video("v2", touch(folder.file("here.mp4")).toStdString())},
                                   {audio("a1", gone, "v1", AudioAssetKind::videoStream),
                                    audio("a2", folder.stdPath("gone/voice.wav"), "unknown-video")});
    EXPECT_TRUE(hasMissingMedia(*project));
    ASSERT_EQ(missingVideoAssets(*project).size(), 1u);
    // The extracted audio waits for its video; an unknown source video does not hide an audio file.
    ASSERT_EQ(missingAudioAssets(*project).size(), 1u);
    EXPECT_EQ(missingAudioAssets(*project)[0]->id, "a2");

    auto state = MissingMediaDialogState::initialize(project, {});
    EXPECT_TRUE(state.linkFromFolder());
    EXPECT_EQ(rowIds(state), (std::vector<std::string>{"v:v1", "a:a2"}));
    // Two videos and two sounds make four; minus the two rows passed in gives 2/4. The extracted
    // audio has no row, so it isn't counted as missing.
    EXPECT_EQ(state.countsText(2), "2/4 media linked");

    const QString moved = touch(folder.file("clip.mp4"), "0123456789");
    state.relinkItem(state.missingItems()[0], moved, *regularFileVersion(moved));
    const Project& relinked = *state.project();
    EXPECT_EQ(relinked.assets->at(0)->filePath, moved.toStdString());
    EXPECT_EQ(relinked.assets->at(0)->fileSizeBytes, 10);
    EXPECT_EQ(relinked.assets->at(0)->sourceWidth, 1920);
    // One relink of the video also moves the audio extracted from it, with the same size and time,
    // so the pair can't drift apart.
    EXPECT_EQ(relinked.audioAssets->at(0)->sourcePath, moved.toStdString());
    EXPECT_EQ(relinked.audioAssets->at(0)->fileSizeBytes, 10);
    EXPECT_EQ(relinked.audioAssets->at(0)->fileMtimeMs, relinked.assets->at(0)->fileMtimeMs);
    EXPECT_EQ(relinked.audioAssets->at(0)->kind, AudioAssetKind::videoStream);
    // Compares pointers: an item that wasn't relinked is shared with the old project, not copied.
    EXPECT_EQ(relinked.audioAssets->at(1), project->audioAssets->at(1));
    // The dialog's project is a copy: the one it was given is untouched.
    EXPECT_EQ(project->assets->at(0)->filePath, gone);
    EXPECT_EQ(rowIds(state), (std::vector<std::string>{"a:a2"}));
    EXPECT_EQ(state.mainButtonText(1), "Link media");
}

TEST(MissingMedia, ExportModeListsUnreadableFilesUntilRelinked) {
    TempFolder folder;
    const std::string bad = touch(folder.file("bad.mov")).toStdString();
    const std::string song = touch(folder.file("song.mp3")).toStdString();
    const auto project = projectOf({video("v1", bad), video("v2", touch(folder.file("ok.mp4")).toStdString())},
                                   {audio("a1", bad, "v1"), audio("a2", song)});
    // Every file exists, so the rows below come from the unreadable paths alone.
    EXPECT_FALSE(hasMissingMedia(*project));

    auto state = MissingMediaDialogState::initialize(project, {bad, song});
    EXPECT_TRUE(state.isExportMode());
    EXPECT_FALSE(state.linkFromFolder());
    // The audio of a flagged video is relinked with it, so it is not flagged on its own.
    EXPECT_EQ(state.flaggedAudioAssetIds(), (std::set<std::string>{"a2"}));
    EXPECT_EQ(rowIds(state), (std::vector<std::string>{"v:v1", "a:a2"}));

    const QString good = touch(folder.file("good.mov"));
    // a1 needs no turn of its own: it follows v1 through its source video, so two relinks settle
    // three items.
    for (const auto& row : state.missingItems()) {
        state.relinkItem(row, good, *regularFileVersion(good));
    }
    EXPECT_TRUE(state.missingItems().empty());
    EXPECT_EQ(state.countsText(0), "4/4 media linked");
    EXPECT_EQ(state.mainButtonText(0), "Retry export");
    EXPECT_EQ(state.project()->audioAssets->at(0)->sourcePath, good.toStdString());
}

TEST(MissingMedia, FolderLinkMatchesNamesAndKeepsTheRest) {
    TempFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("found/sub"));
    touch(folder.file("found/CLIP.mp4"));
    touch(folder.file("found/clip.MP4"));
    touch(folder.file("found/Take.MOV"));
    touch(folder.file("found/sub/deep.mp4"));
    touch(folder.file("found/Voice.WAV"));
    touch(folder.file("found/notes.txt"));
    touch(folder.file("found/README"));
    // The backslash path must yield take.mov whatever the platform. NOTES.TXT matches a file by
    // name, but that file isn't of a media type.
    const auto project = projectOf({video("v1", "/old/clip.MP4"), video("v2", "C:\\cam\\take.mov"),
                                    video("v3", "/old/deep.mp4"), video("v4", "/old/NOTES.TXT")},
                                   {audio("a1", "/old/voice.wav")});
    auto state = MissingMediaDialogState::initialize(project, {});
    const auto index = MissingMediaFolderIndex::ofFolder(folder.file("found"));
    EXPECT_EQ(state.linkFromIndex(state.missingItems(), index), 3);

    const Project& linked = *state.project();
    // The exact-case name wins over a name that differs only by case.
    EXPECT_EQ(linked.assets->at(0)->filePath, folder.stdPath("found/clip.MP4"));
    EXPECT_EQ(linked.assets->at(1)->filePath, folder.stdPath("found/Take.MOV"));
    EXPECT_EQ(linked.audioAssets->at(0)->sourcePath, folder.stdPath("found/Voice.WAV"));
    // Files in sub-folders and files of other types are not linked.
    EXPECT_EQ(rowIds(state), (std::vector<std::string>{"v:v3", "v:v4"}));
    EXPECT_EQ(state.countsText(2), "3/5 media linked");

    // Without an exact-case name the case-blind match is the same for every listing.
    EXPECT_EQ(index.find("/x/CLIP.Mp4"), folder.file("found/clip.MP4"));
    // A path that ends in a slash has no file name to look for.
    EXPECT_EQ(index.find("/x/"), std::nullopt);
    // A folder that can't be listed throws, so it isn't mistaken for one with no matches.
    EXPECT_THROW(MissingMediaFolderIndex::ofFolder(folder.file("nowhere")), FileSystemError);
}

TEST(MissingMedia, EmptyProjectIsDone) {
    const auto state = MissingMediaDialogState::initialize(projectOf({}, {}), {});
    EXPECT_TRUE(state.missingItems().empty());
    EXPECT_EQ(state.countsText(0), "0/0 media linked");
    EXPECT_EQ(state.mainButtonText(0), "Done");
}

TEST(MissingMedia, RowTexts) {
    // Lengths are rounded to whole seconds and then split: 59,500 ms becomes 60 s and so 1:00,
    // while 59,499 ms becomes 59 s. Minutes run past 59 with no hour part, so 3,600 s is 60:00.
    // Zero, negative, NaN and infinite lengths show a dash.
    const std::vector<std::pair<double, QString>> durations{{59'500.0, "1:00"},
                                                            {59'499.0, "0:59"},
                                                            {3'600'000.0, "60:00"},
                                                            {65'000.0, "1:05"},
                                                            {0.0, "-"},
                                                            {-5.0, "-"},
                                                            {std::numeric_limits<double>::quiet_NaN(), "-"},
                                                            {std::numeric_limits<double>::infinity(), "-"}};
    for (const auto& [ms, text] : durations) {
        EXPECT_EQ(missingMediaDurationText(ms), text) << ms;
    }
    // A kind without a label of its own, such as generatedAi, shows the general word.
    const std::vector<std::pair<MissingMediaItem, QString>> types{
        {{MissingMediaKind::video, video("v", "/a/b.mp4"), nullptr}, "Video"},
        {{MissingMediaKind::audio, nullptr, audio("a", "x.wav", {}, AudioAssetKind::recording)}, "Recording"},
        {{MissingMediaKind::audio, nullptr, audio("a", "x.wav", {}, AudioAssetKind::videoStream)}, "Video audio"},
        {{MissingMediaKind::audio, nullptr, audio("a", "x.wav", {}, AudioAssetKind::generatedAi)}, "Audio"}};
    for (const auto& [item, text] : types) {
        EXPECT_EQ(item.typeText(), text);
    }
    EXPECT_EQ(MissingMediaItem({MissingMediaKind::audio, nullptr, audio("a", "C:\\rec\\take 1.wav")}).fileName(),
              "take 1.wav");
}

TEST(MissingMedia, AMatchGoneSinceTheListingDoesNotStopTheOtherRows) {
    TempFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("found"));
    const QString vanishing = touch(folder.file("found/first.mp4"));
    touch(folder.file("found/second.mp4"));
    const auto project = projectOf({video("v1", "/old/first.mp4"), video("v2", "/old/second.mp4")}, {});
    auto state = MissingMediaDialogState::initialize(project, {});
    // Indexed before the removal, so the index still offers a file that is gone.
    const auto index = MissingMediaFolderIndex::ofFolder(folder.file("found"));
    ASSERT_TRUE(QFile::remove(vanishing));

    // The vanished file belongs to the first row, so the second link proves that linking goes on
    // after a failure; the failed row is not counted and stays listed.
    EXPECT_EQ(state.linkFromIndex(state.missingItems(), index), 1);
    EXPECT_EQ(rowIds(state), (std::vector<std::string>{"v:v1"}));
    EXPECT_EQ(state.project()->assets->at(1)->filePath, folder.stdPath("found/second.mp4"));
}
