/*
 * Drives the video workspace in a shown window as a user would, with clicks, keys and menu
 * requests, and checks the widgets, dialogs and project state that result. The workspace tests
 * share one fixture: an action goes in through the menu state or a widget, a dialog is looked up
 * by name and answered, and the outcome is read back from the models or the snackbar. Dialogs and
 * model changes arrive through the event loop, so the tests wait or drain events before checking.
 * The snackbar and the texture view are also tested on their own, without the workspace.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "channels/texture_registrar.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project_library_state.h"
#include "shell/view/snackbar_host.h"
#include "state/model/app_menu_state.h"
#include "state/model/project_state.h"
#include "support/scripted_native_channel.h"
#include "support/studio_state_fixture.h"
#include "support/button_order.h"
#include "support/event_loop.h"
#include "support/held_telemetry.h"
#include "support/golden_image.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_state.h"
#include "theme/paint/studio_theme.h"
#include "workspace/view/preview_area.h"
#include "preview/view/texture_view.h"
#include "workspace/view/video_workspace.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Puts a workspace and its snackbar into one window, on top of the models, channels and services
// inherited from WorkspaceModelFixture. Each test gets a fresh instance, so no project or dialog
// state carries over.
class WorkspaceScreen : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    WorkspaceScreen() {
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        window.resize(900, 600);
        auto* layout = new QVBoxLayout(&window);
        // The snackbar is passed as a lambda because it is created only after the screen. The
        // lambda reads the member when called, so it yields null until the assignment below has
        // run.
        screen = new VideoWorkspace(
            std::move(services), textures, [this] { return snackbar; }, &window);
        layout->addWidget(screen);
        snackbar = new SnackbarHost(&window);
        // The second slot takes the telemetry state. It stays null here, and the telemetry test
        // fills it by calling setModels again.
        screen->setModels({&studioFixture.studio(), nullptr, &state, &library, &menu, nullptr, nullptr});
        window.show();
    }

    // One clip on the timeline, so that leaving the project asks first.
    void importStartedClip() {
        ProbedVideoFacts facts;
        facts.filePath = folder.stdPath("a.mp4");
        facts.sourceWidth = 1280;
        facts.sourceHeight = 720;
        facts.durationMs = 2000;
        state.importVideoAsset(facts);
    }

    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // and the screen inside it go first, while the registrar that the screen was given still
    // exists.
    channels::TextureRegistrar textures{channels.poster};
    QWidget window;
    VideoWorkspace* screen = nullptr;
    SnackbarHost* snackbar = nullptr;
};

}  // namespace

TEST_F(WorkspaceScreen, LaysOutHeaderAndMainPanelWithTheirPaddingAndGap) {
    EXPECT_EQ(screen->headerPanel()->layout()->contentsMargins(), QMargins(14, 10, 14, 10));
    // QRect::bottom() is the last row inside the rectangle, hence the extra -1. With a header
    // ending at row 59 and a panel starting at row 72, the gap is 72 - 59 - 1 = 12 rows.
    EXPECT_EQ(screen->mainPanel()->geometry().top() - screen->headerPanel()->geometry().bottom() - 1, 12);
    EXPECT_GT(screen->mainPanel()->height(), screen->headerPanel()->height());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("playbackControls")));
}

TEST_F(WorkspaceScreen, FullscreenLaysThePictureOverTheWholeScreenAndBack) {
    drainEvents();
    PreviewArea* preview = screen->preview();
    const QRectF framed = preview->pictureRect();
    // The 32 on each side cancels out, which leaves left = (width - picture width) / 2, so this
    // holds the picture to the horizontal centre. For a preview 800 wide and a picture 600 wide,
    // left is 100.
    EXPECT_EQ(framed.left() - 32.0, (preview->width() - framed.width() - 64.0) / 2.0);

    screen->state().onWindowEnterFullScreen();
    drainEvents();
    // Fullscreen moves the same preview widget from the main panel to the screen itself, so the
    // pointer taken earlier stays valid in both modes.
    EXPECT_EQ(preview->parentWidget(), screen);
    EXPECT_EQ(preview->geometry(), screen->rect());
    // The canvas (16:9) fills the screen's width without margin, centred in the height above the
    // playback controls at the bottom.
    const QRectF full = preview->pictureRect();
    EXPECT_DOUBLE_EQ(full.width(), screen->width());
    // The height follows from the full width: a screen 880 wide gives 880 * 9 / 16 = 495. What
    // remains after the controls is split evenly above and below the picture.
    EXPECT_DOUBLE_EQ(full.height(), screen->width() * 9.0 / 16.0);
    EXPECT_DOUBLE_EQ(full.top(), (screen->height() - PreviewArea::kControlsHeight - full.height()) / 2.0);
    const QImage shown = screen->grab().toImage();
    EXPECT_EQ(shown.pixelColor(screen->width() / 2, 2), QColor::fromRgba(theme::kSurface));
    EXPECT_TRUE(matchesGolden(shown, QStringLiteral("workspace_fullscreen_empty"), 4, 0.01));

    screen->state().onWindowLeaveFullScreen();
    drainEvents();
    EXPECT_EQ(preview->parentWidget(), screen->mainPanel());
    // Only the size is compared with the framed picture, so this line says nothing about its
    // position.
    EXPECT_EQ(preview->pictureRect().size(), framed.size());
}

TEST_F(WorkspaceScreen, TheEmptyPictureOpensTheVideoDialogWhoseChoiceBecomesTheStudioVideo) {
    // This local folder hides the fixture's folder, which importStartedClip uses.
    TempFolder folder;
    const QString ride = folder.file(QStringLiteral("ride.MP4"));
    // The file is created without content, so the test depends only on the chosen path and not on
    // decoding a video. Its upper-case extension differs from the filter's *.mp4 and must still be
    // accepted and kept as it is.
    QFile file(ride);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    drainEvents();
    QWidget* empty = screen->preview()->surfaceWidget();
    ASSERT_TRUE(empty);
    QTest::mouseClick(empty, Qt::LeftButton, Qt::NoModifier, empty->rect().center());
    auto* dialog = qobject_cast<QFileDialog*>(waitForDialog("openVideoDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Video (*.mp4 *.mov *.m4v *.insv *.360)")});
    dialog->setDirectory(folder.path());
    dialog->selectFile(ride);
    QPushButton* open = nullptr;
    // The button belongs to the file dialog and is found by its visible text. If no button carries
    // that text, open stays null and the assertion below ends the test before the click.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Open Video")) {
            open = button;
        }
    }
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return studioFixture.studio().videoPath() == ride; }));
}

TEST_F(WorkspaceScreen, RenameDialogTakesTheTrimmedNameOnEnter) {
    state.rename("Old name");
    menu.request(AppMenuAction::renameProject);
    QDialog* dialog = waitForDialog("renameProjectDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename project"));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("projectNameField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Old name"));
    // Its label stays shown beside a filled field (a placeholder alone goes with the text).
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("projectNameLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Project name"));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->buddy(), field);
    // Cleared first so that the typed text does not depend on whether the dialog selected the old
    // name; otherwise the keys could be added to it.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("  Coast ride  "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return state.name() == "Coast ride"; }));

    menu.request(AppMenuAction::renameProject);
    dialog = waitForDialog("renameProjectDialog");
    ASSERT_TRUE(dialog);
    // Cancelling must leave the name alone. Events are drained before the check so that a rename
    // still queued would show up.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dialogCancel")), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(state.name(), "Coast ride");
}

TEST_F(WorkspaceScreen, NewProjectAsksWithItsTextAndReportsInTheSnackbar) {
    importStartedClip();
    const std::string startedId = state.projectId();

    menu.request(AppMenuAction::newProject);
    QDialog* dialog = waitForDialog("newProjectDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Start a new project?"));
    // One matching label among all those in the dialog is enough, so the test does not depend on
    // which label holds the text.
    bool saysAutosaved = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        saysAutosaved |=
            label->text() == QStringLiteral(
                                 "Your current project has been autosaved and can be reopened from File > Open "
                                 "Project.");
    }
    EXPECT_TRUE(saysAutosaved);
    auto* accept = dialog->findChild<QPushButton*>(QStringLiteral("dialogAccept"));
    EXPECT_EQ(accept->text(), QStringLiteral("New Project"));
    QTest::mouseClick(accept, Qt::LeftButton);
    // The project id serves as the sign that a new project has replaced the old one.
    ASSERT_TRUE(waitUntil([&] { return state.projectId() != startedId; }));
    EXPECT_TRUE(snackbar->isVisible());
    EXPECT_EQ(snackbar->text(), QStringLiteral("New project created."));
    EXPECT_FALSE(snackbar->actionButton()->isVisible());
}

// After a save that could not be written the question says the changes would be lost, and Enter
// keeps the project: only a deliberate click lets it go.
TEST_F(WorkspaceScreen, NewProjectAfterAFailedSaveSaysSoAndEnterKeepsTheProject) {
    importStartedClip();
    const std::string startedId = state.projectId();
    // Stays in scope to the end of the test, so the folder is blocked for both requests below. The
    // assertion stops the test if the block did not take hold, since the question would then have
    // other wording.
    BlockedProjectsFolder blocked(folder.file("projects"));
    ASSERT_TRUE(blocked.blocked());

    menu.request(AppMenuAction::newProject);
    QDialog* dialog = waitForDialog("newProjectDialog");
    ASSERT_TRUE(dialog);
    auto* text = dialog->findChild<QLabel*>(QStringLiteral("dialogText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Your current project could not be saved: ")))
        << text->text().toStdString();
    EXPECT_TRUE(text->text().endsWith(QStringLiteral(". Starting a new project will lose its unsaved changes.")))
        << text->text().toStdString();
    // Guards the join between the reason and the next sentence: a reason ending in its own full
    // stop, such as "disk full.", followed by ". Starting" would give two in a row.
    EXPECT_FALSE(text->text().contains(QStringLiteral("..")));
    // The failure was told when the save failed, before the question.
    EXPECT_TRUE(snackbar->isVisible());
    EXPECT_TRUE(snackbar->text().startsWith(QStringLiteral("Could not save the project: ")));
    // The key goes to the dialog and not to a chosen button, so the dialog's own handling of Enter
    // decides the answer.
    QTest::keyClick(dialog, Qt::Key_Return);
    // Polls without waiting inside the lookup until the dialog can no longer be found. Only then
    // do the unchanged id and the single clip show that the project was kept.
    ASSERT_TRUE(waitUntil([&] { return waitForDialog("newProjectDialog", 0) == nullptr; }));
    drainEvents();
    EXPECT_EQ(state.projectId(), startedId);
    EXPECT_EQ(state.timeline()->videoClips->size(), 1u);

    menu.request(AppMenuAction::newProject);
    dialog = waitForDialog("newProjectDialog");
    ASSERT_TRUE(dialog);
    // A click on accept must go through although the folder is still blocked, so a failed save
    // does not trap the user in the old project.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dialogAccept")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return state.projectId() != startedId; }));
}

// With repaired telemetry the export asks which version to write: its three choices stand in the
// order they are named, whatever the platform's button layout makes of their roles.
TEST_F(WorkspaceScreen, TheTelemetryChoiceStandsOriginalRepairedCancel) {
    const std::vector<TelemetryRawSample> gps{{0, {45, 7, 100, 2}, std::nullopt},
                                              {1000, {45.0001, 7, 101, 3}, std::nullopt}};
    TelemetryStreams streams;
    // The list gets its own copy because gps is used again below as the repaired track. Raw and
    // repaired values are equal here: the choice depends on a repaired track being present, not on
    // how it differs.
    streams.gps = makeSharedList(std::vector<TelemetryRawSample>(gps));
    HeldTelemetry held;
    held.hold({{"a", TelemetryDataset::create(2.0, 30.0, streams)->withRepairedGps(gps, std::nullopt)}});
    ASSERT_TRUE(held.state().activateCachedDataset(QStringLiteral("a"), true));
    screen->setModels({&studioFixture.studio(), &held.state(), &state, &library, &menu, nullptr, nullptr});
    studioFixture.studio().setLoadedVideoPath(QStringLiteral("/media/GX010042.MP4"));

    // The future stays open while the dialog waits for an answer, so the test can go on and press
    // a button itself.
    QFuture<void> done = screen->state().exportTelemetry();
    QDialog* dialog = waitForDialog("telemetryExportModeDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Telemetry"));
    // Lets the layout place the buttons before their order is read from their positions.
    drainEvents();
    EXPECT_EQ(shownButtonTextsLeftToRight(*dialog), QStringList({"Original", "Repaired", "Cancel"}));
    const std::vector<QPushButton*> buttons = shownButtonsLeftToRight(*dialog);
    ASSERT_FALSE(buttons.empty());
    // The last button from the left is Cancel, as the order check expects. Choosing it must still
    // finish the future, or the wait below fails.
    QTest::mouseClick(buttons.back(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    // The held telemetry is local and is destroyed before the fixture's screen, so the screen is
    // detached from it first.
    screen->setModels({&studioFixture.studio(), nullptr, &state, &library, &menu, nullptr, nullptr});
}

TEST(Snackbar, AnActionStaysUntilPressedAndANewMessageReplacesTheOld) {
    QWidget host;
    host.resize(600, 300);
    SnackbarHost snackbar(&host);
    host.show();
    int undone = 0;
    // With no duration given, the message stays until its action is pressed. The counter shows how
    // often the action ran.
    snackbar.showSnackbar(QStringLiteral("Clip removed."), SnackbarAction{QStringLiteral("Undo"), [&] { ++undone; }},
                          std::nullopt);
    ASSERT_TRUE(snackbar.actionButton()->isVisible());
    EXPECT_EQ(snackbar.actionButton()->text(), QStringLiteral("Undo"));
    // The button's geometry is relative to the snackbar, while the snackbar's is relative to the
    // host. Moving it by the snackbar's position puts both in host coordinates: a button at x 300
    // in a snackbar at x 100 lies at 400.
    EXPECT_TRUE(snackbar.geometry().contains(snackbar.actionButton()->geometry().translated(snackbar.pos())));
    EXPECT_LE(snackbar.geometry().bottom(), host.height());
    QTest::mouseClick(snackbar.actionButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(snackbar.isVisible());

    snackbar.showSnackbar(QStringLiteral("First"), SnackbarAction{QStringLiteral("Undo"), [&] { ++undone; }},
                          std::nullopt);
    // Replaces a message that would otherwise stay. The new one has no action and a duration of
    // 50, so it must hide by itself.
    snackbar.showSnackbar(QStringLiteral("Second"), std::nullopt, 50);
    EXPECT_EQ(snackbar.text(), QStringLiteral("Second"));
    EXPECT_FALSE(snackbar.actionButton()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !snackbar.isVisible(); }));
    // Still 1 from the first press: neither being replaced nor timing out may run the action.
    EXPECT_EQ(undone, 1);
}

TEST(PreviewTexture, ShowsTheNewestFrameFittedOnBlack) {
    TestMessenger channels;
    channels::TextureRegistrar textures{channels.poster};
    TextureView view(textures);
    view.resize(200, 200);
    const int64_t id = textures.registerTexture();
    view.setTextureId(id);
    const auto buffer = textures.acquireBuffer(id, 40, 20);
    // Each pixel takes four bytes, red first and alpha last. Only these two are written, so the
    // pure red expected below relies on green and blue being zero in the new buffer.
    for (std::size_t pixel = 0; pixel < buffer->rgba.size(); pixel += 4) {
        buffer->rgba[pixel] = 255;
        buffer->rgba[pixel + 3] = 255;
    }
    ASSERT_TRUE(textures.publish(id, buffer));
    drainEvents();
    const QImage shown = view.grab().toImage();
    // The 40 x 20 frame is scaled by the smaller of 200 / 40 = 5 and 200 / 20 = 10, which gives
    // 200 x 100 from y 50 to 150. The point at y 100 is therefore inside the frame, and the one at
    // y 20 is in the black above it.
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(255, 0, 0));  // 200 x 100 band in the middle
    EXPECT_EQ(shown.pixelColor(100, 20), QColor(0, 0, 0));
}
