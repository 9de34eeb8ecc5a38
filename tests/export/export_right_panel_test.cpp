#include "export/view/export_right_panel.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

#include "editors/view/editor_controls.h"
#include "export/view/export_folder_chooser.h"
#include "export/view/export_panel_context.h"
#include "theme/view/panel_header.h"
#include "export_studio_fixture.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/timeline_builders.h"
#include "theme/paint/studio_theme.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr int kExportPanelTolerance = 24;
constexpr double kExportPanelShare = 0.01;

// A project whose one clip shows a video of this size.
Project projectOf(int64_t width, int64_t height) {
    Project project;
    project.projectId = "project-1";
    project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", width, height)});
    project.timeline = timelineOf({videoClip("clip-1", 0, 1000)});
    return project;
}

class ExportRightPanelTest : public ExportPanelTest {
protected:
    // The pointer the test moved stays where it was: parked off every window, it hovers over
    // nothing in the tests that follow.
    ~ExportRightPanelTest() override { QCursor::setPos(-1000, -1000); }

    ExportBody& open() {
        host_ = std::make_unique<QWidget>();
        host_->setPalette(theme::studioPalette());
        host_->setStyleSheet(theme::studioStyleSheet());
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        ExportPanelModels models;
        models.studio = studio_.get();
        models.project = project_.get();
        models.controller = controller_.get();
        models.updates = &updates_;
        panel_ = new ExportRightPanel(std::move(models), host_.get());
        layout->addWidget(panel_);
        host_->resize(340, 520);
        host_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
        return *panel_->body();
    }

    QStringList chipTexts() const {
        QStringList texts;
        for (ChoiceChip* chip : panel_->body()->chips()) {
            texts << chip->text() + (chip->isChecked() ? "*" : "");
        }
        return texts;
    }

    ::testing::AssertionResult looksLike(const QString& golden) {
        drainEvents();
        return matchesGolden(panel_->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied), golden,
                             kExportPanelTolerance, kExportPanelShare);
    }

    std::unique_ptr<QWidget> host_;
    ExportRightPanel* panel_ = nullptr;
};

}  // namespace

TEST_F(ExportRightPanelTest, IdleChipsAndTheExportButton) {
    ExportBody& body = open();
    EXPECT_EQ(panel_->header()->titleLabel()->text(), "Export");
    // An empty project is 1920 x 1080: the source chip is chosen while no height is.
    EXPECT_EQ(chipTexts(), QStringList({"Original (1080p)*", "720p", "480p"}));
    EXPECT_EQ(body.exportButton()->text(), "Export Video");
    EXPECT_FALSE(body.exportButton()->isEnabled()) << "nothing to export";
    EXPECT_FALSE(body.runningBlock()->isVisible());
    EXPECT_FALSE(body.errorLabel()->isVisible());
    EXPECT_FALSE(body.doneLabel()->isVisible());

    QTest::mouseClick(body.chips()[1], Qt::LeftButton);
    EXPECT_EQ(studio_->exportResolution(), 720);
    EXPECT_EQ(chipTexts(), QStringList({"Original (1080p)", "720p*", "480p"}));
    QTest::mouseClick(body.chips()[1], Qt::LeftButton);
    EXPECT_EQ(eventsNamed("export_resolution_selected").size(), 2u) << "re-choosing logs again";

    studio_->selectVideo(QStringLiteral("/videos/ride.mp4"));
    EXPECT_TRUE(body.exportButton()->isEnabled());
    EXPECT_TRUE(looksLike(QStringLiteral("export_panel_idle")));
}

// A height chosen for one project is kept but shows, and counts, only where the open project's
// chips offer it; elsewhere the source's own chip is the one selected.
TEST_F(ExportRightPanelTest, AChosenHeightShowsOnlyWhereTheSourceOffersIt) {
    const struct {
        const char* step;
        std::function<void()> apply;
        QStringList chips;
    } steps[] = {
        {"720p chosen on a 1080p clip",
         [&] { QTest::mouseClick(panel_->body()->chips()[1], Qt::LeftButton); },
         {"Original (1080p)", "720p*", "480p"}},
        {"a 480p clip opened", [&] { project_->loadProject(projectOf(854, 480)); }, {"Original (480p)*"}},
        {"a 1000 px clip opened", [&] { project_->loadProject(projectOf(1800, 1000)); }, {"Original", "720p*", "480p"}},
        {"a 600 px clip opened", [&] { project_->loadProject(projectOf(1080, 600)); }, {"Original*", "480p"}},
        // No clip: the loaded video is exported alone at its own size, and offered for it.
        {"a 480p video loaded with no clip",
         [&] {
             project_->loadProject(Project{});
             studio_->selectVideo(QStringLiteral("/videos/small.mp4"));
             studio_->setVideoSize(854, 480);
         },
         {"Original (480p)*"}},
        {"turned a quarter", [&] { studio_->setDetectedRotation(90); }, {"Original", "720p*", "480p"}},
    };
    project_->loadProject(projectOf(1920, 1080));
    open();
    for (const auto& [step, apply, chips] : steps) {
        SCOPED_TRACE(step);
        apply();
        EXPECT_EQ(chipTexts(), chips);
        EXPECT_EQ(studio_->exportResolution(), 720) << "the choice itself is kept";
    }
}

// The open panel follows the timeline: its only clip deleted leaves nothing to export and chips of
// no source, with the reason beside the refused button; a clip added again is offered at its own
// size, not at the deleted one's.
TEST_F(ExportRightPanelTest, ThePanelFollowsTheTimelineWhenItsOnlyClipGoes) {
    const auto import = [&](int64_t width, int64_t height) {
        ProbedVideoFacts facts;
        facts.filePath = "/videos/ride.mp4";
        facts.sourceWidth = width;
        facts.sourceHeight = height;
        facts.durationMs = 4000;
        project_->importVideoAsset(facts);
    };
    const auto onlyClip = [&] { return project_->timeline()->videoClips->front()->clipId; };
    const struct {
        const char* step;
        std::function<void()> apply;
        QStringList chips;
        bool exportable;
    } steps[] = {
        {"a 480p clip", [&] { import(854, 480); }, {"Original (480p)*"}, true},
        {"its clip deleted", [&] { project_->deleteVideoClip(onlyClip()); }, {"Original (1080p)*", "720p", "480p"},
         false},
        {"a 720p clip added", [&] { import(1280, 720); }, {"Original (720p)*", "480p"}, true},
        {"that one deleted too", [&] { project_->deleteVideoClip(onlyClip()); },
         {"Original (1080p)*", "720p", "480p"}, false},
        {"the deletion undone", [&] { project_->undo(); }, {"Original (720p)*", "480p"}, true},
    };
    ExportBody& body = open();
    for (const auto& [step, apply, chips, exportable] : steps) {
        SCOPED_TRACE(step);
        apply();
        EXPECT_EQ(chipTexts(), chips);
        EXPECT_EQ(body.exportButton()->isEnabled(), exportable);
        EXPECT_EQ(body.sourceHint()->isVisible(), !exportable);
    }
    EXPECT_EQ(body.sourceHint()->text(), "Load a video before exporting.");
}

TEST_F(ExportRightPanelTest, RunningShowsProgressStatusAndCancel) {
    ExportBody& body = open();
    studio_->selectVideo(QStringLiteral("/videos/ride.mp4"));
    updates_.gate.blocked = true;  // a block seen only once the running export ends
    studio_->startExport(QStringLiteral("Preparing export…"));
    EXPECT_EQ(body.exportButton()->text(), "Export Running…");
    EXPECT_FALSE(body.exportButton()->isEnabled());
    EXPECT_TRUE(body.runningBlock()->isVisible());
    EXPECT_FALSE(body.gateMessage()->isVisible());
    EXPECT_EQ(body.percentLabel()->text(), "0%");

    const std::pair<double, const char*> progress[] = {
        {0.005, "1%"}, {std::numeric_limits<double>::quiet_NaN(), "0%"}, {0.995, "100%"}, {0.42, "42%"}};
    for (const auto& [value, text] : progress) {
        studio_->setExportStatus(QStringLiteral("Rendering overlay frames"), value);
        EXPECT_EQ(body.percentLabel()->text(), text) << value;
    }
    EXPECT_EQ(body.statusLabel()->text(), "Rendering overlay frames");
    EXPECT_TRUE(looksLike(QStringLiteral("export_panel_running")));

    QTest::mouseClick(body.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(controller_->isCancelRequested());
    controller_->clearCancelRequest();
}

TEST_F(ExportRightPanelTest, GateBlockOffersTheUpdate) {
    updates_.gate.blocked = true;
    updates_.gate.reason = QStringLiteral("Update Orvelle to export timelines.");
    ExportBody& body = open();
    studio_->selectVideo(QStringLiteral("/videos/ride.mp4"));
    EXPECT_FALSE(body.exportButton()->isEnabled());
    EXPECT_TRUE(body.gateMessage()->isVisible());
    EXPECT_EQ(body.gateMessage()->text(), "Update Orvelle to export timelines.");
    QTest::mouseClick(body.installButton(), Qt::LeftButton);
    EXPECT_EQ(updates_.installs, 1);

    updates_.gate.reason.reset();
    body.refresh();
    EXPECT_EQ(body.gateMessage()->text(), "This export mode requires a newer app version.");
}

// The update service changes on its own (a status arrives, an install starts from the Account
// panel): the open panel follows it without any other model moving.
TEST_F(ExportRightPanelTest, AnOpenPanelFollowsTheUpdateService) {
    ExportBody& body = open();
    studio_->selectVideo(QStringLiteral("/videos/ride.mp4"));
    ASSERT_TRUE(body.exportButton()->isEnabled());

    updates_.gate.blocked = true;
    updates_.gate.reason = QStringLiteral("Update Orvelle to export timelines.");
    updates_.notify();
    EXPECT_FALSE(body.exportButton()->isEnabled());
    EXPECT_TRUE(body.gateMessage()->isVisible());
    EXPECT_TRUE(body.installButton()->isEnabled());

    updates_.installing = true;
    updates_.notify();
    EXPECT_FALSE(body.installButton()->isEnabled());
    QTest::mouseClick(body.installButton(), Qt::LeftButton);
    EXPECT_EQ(updates_.installs, 0);

    updates_.installing = false;
    updates_.gate = UpdateFeatureGate{};
    updates_.notify();
    EXPECT_TRUE(body.exportButton()->isEnabled());
    EXPECT_FALSE(body.gateMessage()->isVisible());
}

TEST_F(ExportRightPanelTest, OutcomesFailedWithRelinkAndDone) {
    ExportBody& body = open();
    studio_->selectVideo(QStringLiteral("/videos/ride.mp4"));
    studio_->startExport(QStringLiteral("Preparing export…"));
    studio_->failExport(QStringLiteral("FFmpeg could not read /videos/ride.mp4."));
    EXPECT_TRUE(body.errorLabel()->isVisible());
    EXPECT_FALSE(body.relinkButton()->isVisible()) << "no failed source to relink";
    controller_->setPendingSourceRelink(
        PendingSourceRelink{"/videos/ride.mp4", project_->projectId(), project_->saveRevision()});
    controller_->notifyChanged();
    EXPECT_TRUE(body.relinkButton()->isVisible());
    EXPECT_TRUE(body.relinkButton()->isEnabled());
    EXPECT_TRUE(looksLike(QStringLiteral("export_panel_failed")));

    // While a relink runs neither an export nor a second relink can start (this project does not
    // hold the failed path any more, so the relink ends without a dialog).
    QTest::mouseClick(body.relinkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return controller_->relinking(); }));
    EXPECT_FALSE(body.exportButton()->isEnabled());
    EXPECT_FALSE(body.relinkButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !controller_->relinking(); }));
    EXPECT_TRUE(body.exportButton()->isEnabled());

    studio_->startExport(QStringLiteral("Preparing export…"));
    studio_->completeExport({QStringLiteral("/exports/ride_overlay.mp4")}, QStringLiteral("/exports"));
    EXPECT_FALSE(body.errorLabel()->isVisible());
    EXPECT_TRUE(body.doneLabel()->isVisible());
    EXPECT_EQ(body.doneLabel()->text(), "Exported 1 files to /exports");

    // A failure naming a long temporary file has words wider than the panel: the text wraps in
    // the panel's width and the panel keeps its own, with the buttons whole.
    studio_->startExport(QStringLiteral("Preparing export…"));
    studio_->failExport(
        QStringLiteral("FFmpeg failed: /tmp/orvelle_export_segment_000123_overlay_frames_"
                       "pipe_input_with_a_long_name.mp4: Invalid data found when processing input"));
    drainEvents();
    EXPECT_LE(body.width(), panel_->width());
    EXPECT_LE(body.exportButton()->geometry().right(), panel_->width());
}

namespace {

// What a person reads off the export panel, control by control.
QStringList shownFields(const ExportRightPanel& panel) {
    const ExportBody& body = *panel.body();
    const auto shown = [&](const QWidget* widget) { return widget->isVisibleTo(&panel); };
    const auto button = [&](const QString& name, const QPushButton* control) {
        return shown(control) ? QStringLiteral("%1: %2 %3").arg(name, control->text(),
                                                                   control->isEnabled() ? "enabled" : "disabled")
                              : name + QStringLiteral(": hidden");
    };
    const auto text = [&](const QString& name, const QLabel* label) {
        return shown(label) ? name + QStringLiteral(": ") + label->text() : name + QStringLiteral(": hidden");
    };
    QStringList chips;
    for (ChoiceChip* chip : body.chips()) {
        chips << chip->text() + (chip->isChecked() ? "*" : "");
    }
    return {QStringLiteral("chips: ") + chips.join(QLatin1Char(' ')),
            button(QStringLiteral("export"), body.exportButton()),
            text(QStringLiteral("why not"), body.sourceHint()),
            text(QStringLiteral("gate"), body.gateMessage()),
            button(QStringLiteral("install"), body.installButton()),
            shown(body.runningBlock()) ? QStringLiteral("running: %1 %2 %3")
                                             .arg(body.progressBar()->value())
                                             .arg(body.percentLabel()->text(), body.statusLabel()->text())
                                       : QStringLiteral("running: hidden"),
            text(QStringLiteral("error"), body.errorLabel()),
            button(QStringLiteral("relink"), body.relinkButton()),
            text(QStringLiteral("done"), body.doneLabel())};
}

}  // namespace

// The panel is kept between openings: each change made while it is closed shows at its next
// opening exactly as in a panel built afresh at that moment, including what it asks rather than
// is told (the update gate). The opening before it is no screen for the export any more.
TEST_F(ExportRightPanelTest, AReopenedPanelShowsWhatAFreshOneWould) {
    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"a video loaded", [&] { studio_->selectVideo(QStringLiteral("/videos/ride.mp4")); }},
        {"a height chosen", [&] { studio_->setExportResolution(480); }},
        {"a 4K project opened", [&] { project_->loadProject(projectOf(3840, 2160)); }},
        {"the update gate closed unannounced",
         [&] {
             updates_.gate.blocked = true;
             updates_.gate.reason = QStringLiteral("Update Orvelle to export timelines.");
         }},
        {"the gate's reason gone unannounced", [&] { updates_.gate.reason.reset(); }},
        {"the gate open again unannounced", [&] { updates_.gate.blocked = false; }},
        {"an export running",
         [&] {
             studio_->startExport(QStringLiteral("Preparing export…"));
             studio_->setExportStatus(QStringLiteral("Rendering overlay frames"), 0.42);
         }},
        {"the export failed on its source",
         [&] {
             studio_->failExport(QStringLiteral("FFmpeg could not read /media/clip.mp4."));
             controller_->setPendingSourceRelink(
                 PendingSourceRelink{"/media/clip.mp4", project_->projectId(), project_->saveRevision()});
             controller_->notifyChanged();
         }},
        {"a 1000 px project opened", [&] { project_->loadProject(projectOf(1800, 1000)); }},
        {"an export done",
         [&] {
             studio_->startExport(QStringLiteral("Preparing export…"));
             studio_->completeExport({QStringLiteral("/exports/a.mp4"), QStringLiteral("/exports/b.mp4")},
                                     QStringLiteral("/exports"));
         }},
        {"nothing", [] {}},
    };
    open();
    for (const auto& [change, apply] : changes) {
        SCOPED_TRACE(change);
        const std::shared_ptr<ExportPanelContext> lastOpening = panel_->context();
        panel_->hide();
        EXPECT_FALSE(lastOpening->isMounted()) << "a closed panel is still the export's screen";
        apply();
        panel_->show();
        ASSERT_NE(panel_->context(), nullptr);
        EXPECT_NE(panel_->context(), lastOpening);
        EXPECT_TRUE(panel_->context()->isMounted());
        EXPECT_FALSE(lastOpening->isMounted());

        ExportPanelModels models;
        models.studio = studio_.get();
        models.project = project_.get();
        models.controller = controller_.get();
        models.updates = &updates_;
        const ExportRightPanel fresh(std::move(models));
        EXPECT_EQ(shownFields(*panel_).join(QLatin1Char('\n')).toStdString(),
                  shownFields(fresh).join(QLatin1Char('\n')).toStdString());
    }
}

// The folder dialog is built once and opened again at each choice, each time as a new one opens:
// nothing typed, each opening answered once; a panel gone with it open leaves it to the user.
TEST_F(ExportRightPanelTest, TheFolderChooserIsBuiltOnceAndOpensAsNewAtEachChoice) {
    open();
    ExportFolderChooser* chooser = panel_->folderChooser();
    ASSERT_TRUE(waitUntil([&] { return chooser->dialog() != nullptr; })) << "not built after the first frame";
    const QPointer<QFileDialog> dialog = chooser->dialog();
    EXPECT_FALSE(dialog->isVisible()) << "built ahead, shown only when asked";

    const QString folder = destination_.path();
    TempFolder elsewhere;
    enum class Answer { typed, dismissed, shownFolder, afterAnotherDialog };
    const struct {
        const char* answer;
        Answer how;
    } choices[] = {
        {"a folder typed", Answer::typed},
        {"dismissed", Answer::dismissed},
        {"confirmed with nothing typed: the folder shown", Answer::shownFolder},
        {"another file dialog closed elsewhere since: it starts there", Answer::afterAnotherDialog},
        {"and where it was left after that", Answer::shownFolder},
    };
    // Each opening after the first starts in the folder the last answer chose (a typed one too),
    // unless another file dialog was closed since.
    std::optional<QString> lastChosen;
    for (const auto& [answer, how] : choices) {
        SCOPED_TRACE(answer);
        if (how == Answer::afterAnotherDialog) {
            // As the video chooser does: a new dialog, shown another folder, then gone.
            auto* other = new QFileDialog(nullptr, QStringLiteral("Open Video"));
            other->setOption(QFileDialog::DontUseNativeDialog);
            other->setDirectory(elsewhere.path());
            delete other;
        }
        QFuture<std::optional<QString>> choice = panel_->context()->chooseFolder(QStringLiteral("Select Export Folder"));
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        if (const std::optional<QString> startsIn =
                how == Answer::afterAnotherDialog ? std::optional<QString>(elsewhere.path()) : lastChosen) {
            EXPECT_EQ(dialog->directory().absolutePath().toStdString(), QDir(*startsIn).absolutePath().toStdString());
        }
        EXPECT_EQ(chooser->dialog(), dialog.data()) << "built again";
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Select Export Folder");
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text().toStdString(), "") << "the last choice's name is still typed";
        std::optional<QString> chosen;
        QWidget* completions = name->completer() ? name->completer()->popup() : nullptr;
        if (how == Answer::typed) {
            dialog->setDirectory(QFileInfo(folder).absolutePath());
            name->setText(folder);
            chosen = folder;
            // The name's completions open as a person types it.
            ASSERT_NE(completions, nullptr);
            completions->show();
        } else if (how != Answer::dismissed) {
            chosen = dialog->directory().absolutePath();
        }
        if (how == Answer::dismissed) {
            dialog->reject();
        } else {
            QMetaObject::invokeMethod(dialog.data(), "accept");
        }
        ASSERT_TRUE(waitUntil([&] { return choice.isFinished(); }));
        EXPECT_EQ(choice.result().value_or(QStringLiteral("(none)")).toStdString(),
                  chosen.value_or(QStringLiteral("(none)")).toStdString());
        if (chosen) lastChosen = chosen;
        EXPECT_FALSE(completions && completions->isVisible()) << "the completions stand over the studio";
    }

    // The panel goes while the dialog is open: the dialog stays for its answer, then goes.
    QFuture<std::optional<QString>> choice = panel_->context()->chooseFolder(QStringLiteral("Select Export Folder"));
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    delete panel_;
    panel_ = nullptr;
    ASSERT_FALSE(dialog.isNull());
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return choice.isFinished() && dialog.isNull(); }));
    EXPECT_EQ(choice.result(), std::nullopt);
}
