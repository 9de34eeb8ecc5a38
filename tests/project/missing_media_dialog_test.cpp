/*
 * Drives the missing media dialog as a user would: it clicks buttons, picks in the file chooser
 * that opens, then checks the rows, the counter and the project handed back. Choices go through
 * the event loop, so the tests wait for the chooser, and drain or poll after accepting it, before
 * they look at the result. Finishing by the main button delivers a changed project, cancelling
 * delivers null, and a path listed as unreadable puts the dialog in export mode. Widgets are found
 * by type, object name or text, so renaming one breaks the helpers.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/atomic_file_write.h"
#include "project/view/missing_media_dialog.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::TempFolder;

namespace {

// Builds one video and one recording that isn't tied to it, so each gets a row of its own when its
// file is missing.
Project::Ptr projectWith(const std::string& videoPath, const std::string& audioPath) {
    auto asset = std::make_shared<MediaAsset>();
    asset->assetId = "v1";
    asset->filePath = videoPath;
    asset->durationMs = 59'500.0;
    auto sound = std::make_shared<AudioAsset>();
    sound->id = "a1";
    sound->sourcePath = audioPath;
    sound->kind = AudioAssetKind::recording;
    auto project = std::make_shared<Project>();
    project->assets = makeSharedList(std::vector<MediaAsset::Ptr>{asset});
    project->audioAssets = makeSharedList(std::vector<AudioAsset::Ptr>{sound});
    return project;
}

// Looks the buttons up anew on each call, because a linked item drops its row and the indexes of
// the rest move up.
QList<QPushButton*> rowButtons(const QDialog& dialog) {
    return dialog.findChildren<QPushButton*>(QStringLiteral("missingMediaRow"));
}

QString mainButtonText(const QDialog& dialog) {
    return dialog.findChild<QPushButton*>(QStringLiteral("missingMediaMainButton"))->text();
}

QString countsText(const QDialog& dialog) {
    return dialog.findChild<QLabel*>(QStringLiteral("missingMediaCounts"))->text();
}

QPushButton* buttonWithText(const QDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// The chooser may appear only after some events have run. Waiting for it to be visible, not just
// to exist, keeps a test from filling in one that isn't shown yet.
QFileDialog* openChooser(const QDialog& dialog) {
    QFileDialog* chooser = nullptr;
    orvelle::testing::waitUntil([&] {
        chooser = dialog.findChild<QFileDialog*>();
        return chooser != nullptr && chooser->isVisible();
    });
    return chooser;
}

}  // namespace

TEST(MissingMediaDialog, LinksRowsByFileChoiceAndClosesWithTheCopy) {
    TempFolder folder;
    const std::string oldVideo = folder.stdPath("old/<b>clip.mp4");
    MissingMediaDialog dialog(projectWith(oldVideo, folder.stdPath("old/voice.wav")), {});
    std::vector<Project::Ptr> finished;
    QObject::connect(&dialog, &MissingMediaDialog::finishedWithProject,
                     [&](const Project::Ptr& project) { finished.push_back(project); });
    dialog.open();

    ASSERT_EQ(rowButtons(dialog).size(), 2);
    EXPECT_EQ(countsText(dialog), "0/2 media linked");
    EXPECT_EQ(mainButtonText(dialog), "Link media");
    // A name holding markup is shown as written.
    bool sawMarkupName = false;
    for (const QLabel* label : rowButtons(dialog)[0]->findChildren<QLabel*>()) {
        // A label left to detect its format could treat the b tag as bold markup and hide it.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        sawMarkupName = sawMarkupName || label->text() == "<b>clip.mp4";
    }
    EXPECT_TRUE(sawMarkupName);

    QTest::mouseClick(rowButtons(dialog)[0], Qt::LeftButton);
    QFileDialog* chooser = openChooser(dialog);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), "Use This Video");
    EXPECT_EQ(chooser->nameFilters(), QStringList{"Video (*.mp4 *.mov *.m4v *.insv *.360)"});
    const QString newVideo = folder.file("clip.mp4");
    // Five bytes, which come back as the file size of the relinked video.
    writeTextFileSync(newVideo, "12345");
    chooser->selectFile(newVideo);
    // accept is protected in QFileDialog but public in QDialog; the call is virtual, so the
    // chooser's own version still runs.
    static_cast<QDialog*>(chooser)->accept();
    orvelle::testing::drainEvents();
    ASSERT_EQ(rowButtons(dialog).size(), 1);
    EXPECT_EQ(countsText(dialog), "1/2 media linked");

    // A recording may be an audio file or a video.
    QTest::mouseClick(rowButtons(dialog)[0], Qt::LeftButton);
    chooser = openChooser(dialog);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), "Use This File");
    EXPECT_EQ(chooser->nameFilters().size(), 2);
    chooser->reject();
    orvelle::testing::drainEvents();
    EXPECT_EQ(rowButtons(dialog).size(), 1);

    // With the box cleared, the main button asks for a file for the remaining row instead of a
    // folder to search.
    dialog.findChild<QCheckBox*>()->setChecked(false);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("missingMediaMainButton")), Qt::LeftButton);
    chooser = openChooser(dialog);
    ASSERT_NE(chooser, nullptr);
    const QString newVoice = folder.file("voice.wav");
    writeTextFileSync(newVoice, "1");
    chooser->selectFile(newVoice);
    static_cast<QDialog*>(chooser)->accept();
    orvelle::testing::drainEvents();
    EXPECT_TRUE(rowButtons(dialog).isEmpty());
    EXPECT_EQ(countsText(dialog), "2/2 media linked");
    EXPECT_EQ(mainButtonText(dialog), "Done");

    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("missingMediaMainButton")), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 1u);
    const auto project = finished[0];
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->assets->at(0)->filePath, newVideo.toStdString());
    EXPECT_EQ(project->assets->at(0)->fileSizeBytes, 5);
    EXPECT_EQ(project->audioAssets->at(0)->sourcePath, newVoice.toStdString());
}

TEST(MissingMediaDialog, LinksFromAFolderAndCancelGivesNothing) {
    TempFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("found"));
    // Differs from clip.mp4 only by case, so the link relies on matching names without regard to
    // case. There is no lost.wav, which leaves one row.
    writeTextFileSync(folder.file("found/Clip.MP4"), "x");
    MissingMediaDialog dialog(projectWith("/gone/clip.mp4", "/gone/lost.wav"), {});
    std::vector<Project::Ptr> finished;
    QObject::connect(&dialog, &MissingMediaDialog::finishedWithProject,
                     [&](const Project::Ptr& project) { finished.push_back(project); });
    dialog.open();
    EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isChecked());

    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("missingMediaMainButton")), Qt::LeftButton);
    QFileDialog* chooser = openChooser(dialog);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), "Link Media");
    chooser->setDirectory(folder.file("found"));
    chooser->selectFile(folder.file("found"));
    static_cast<QDialog*>(chooser)->accept();
    // Polls instead of draining once, so the test doesn't depend on how soon the folder has been
    // searched.
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rowButtons(dialog).size() == 1; }));
    EXPECT_EQ(countsText(dialog), "1/2 media linked");
    EXPECT_EQ(dialog.state().project()->assets->at(0)->filePath, folder.stdPath("found/Clip.MP4"));

    QTest::mouseClick(buttonWithText(dialog, "Cancel"), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 1u);
    // Null although one video was already linked: cancelling discards partial work.
    EXPECT_EQ(finished[0], nullptr);
}

TEST(MissingMediaDialog, ExportModeStartsWithTheBoxClearedAndRetries) {
    TempFolder folder;
    const QString bad = folder.file("bad.mp4");
    writeTextFileSync(bad, "x");
    const QString voice = folder.file("voice.wav");
    writeTextFileSync(voice, "x");
    // Both files exist, so only the second argument can cause a row: it names the video's path as
    // unreadable, and the recording stays off the list.
    MissingMediaDialog dialog(projectWith(bad.toStdString(), voice.toStdString()), {bad.toStdString()});
    dialog.open();
    EXPECT_FALSE(dialog.findChild<QCheckBox*>()->isChecked());
    ASSERT_EQ(rowButtons(dialog).size(), 1);
    QTest::mouseClick(rowButtons(dialog)[0], Qt::LeftButton);
    QFileDialog* chooser = openChooser(dialog);
    ASSERT_NE(chooser, nullptr);
    // The same path is picked again. That is enough to clear the row, since the choice itself
    // lifts the flag even with the file unchanged.
    chooser->selectFile(bad);
    static_cast<QDialog*>(chooser)->accept();
    orvelle::testing::drainEvents();
    EXPECT_TRUE(rowButtons(dialog).isEmpty());
    EXPECT_EQ(mainButtonText(dialog), "Retry export");
}

TEST(MissingMediaDialog, AChoiceAfterClosingIsDropped) {
    TempFolder folder;
    MissingMediaDialog dialog(projectWith("/gone/clip.mp4", "/gone/lost.wav"), {});
    dialog.open();
    QTest::mouseClick(rowButtons(dialog)[0], Qt::LeftButton);
    QFileDialog* chooser = openChooser(dialog);
    ASSERT_NE(chooser, nullptr);
    // The chooser belongs to a dialog that is closed but still alive, so its answer can arrive
    // late.
    dialog.reject();
    const QString late = folder.file("clip.mp4");
    writeTextFileSync(late, "x");
    chooser->selectFile(late);
    static_cast<QDialog*>(chooser)->accept();
    // Without this, the check could pass simply because the late choice had not been handled yet.
    orvelle::testing::drainEvents();
    EXPECT_EQ(dialog.state().project()->assets->at(0)->filePath, "/gone/clip.mp4");
}
