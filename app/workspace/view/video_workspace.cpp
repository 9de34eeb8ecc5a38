/*
 * Builds the workspace page, a header card above a panel with the picture, and puts the state's
 * questions to the user as dialogs. The constructor hands this widget to the state as its
 * `dialogs`; each dialog method opens its window without blocking and returns a future that the
 * user's answer finishes. `setModels` passes the open project's models to the state and then hooks
 * up the recording screens, the preview and the header. The preview has two homes, the main
 * panel's layout and, in fullscreen, the page itself, and its parent widget is the only record of
 * which one holds it.
 */
#include "workspace/view/video_workspace.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/view/recording_countdown_overlay.h"
#include "audio/view/recording_teleprompter_panel.h"
#include "project/view/project_library_dialog.h"
#include "shell/view/snackbar_host.h"
#include "theme/paint/studio_theme.h"
#include "gps/view/gps_match_details.h"
#include "project/view/missing_media_dialog.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "telemetry/model/telemetry_tips.h"
#include "telemetry/view/telemetry_availability_dialog.h"
#include "telemetry/view/telemetry_export_mode_dialog.h"
#include "workspace/model/media_import_paths.h"
#include "project/model/save_failure_texts.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/workspace_header_card.h"
#include "theme/view/dialog_title_width.h"
#include "workspace/view/whats_new_dialog.h"
#include "util/model/started_promise.h"
#include "util/view/dialog_answer.h"

namespace orvelle {

namespace {

// How long a telemetry-tips page that failed to open stays on the snack bar.
constexpr int kTelemetryTipsNoticeMs = 4000;

// A small window-modal dialog with a title, the given body and two buttons; `accept` is the
// object name and text of the accepting one.
QDialog* workspaceDialog(QWidget* parent, const QString& title, QWidget* body, const QString& acceptText,
                         QPushButton** acceptButton) {
    // The dialog is returned unopened, so that the caller can still name it, change its default
    // button and connect to `finished` before the user can answer. It deletes itself once closed;
    // nobody may keep the pointer beyond that.
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);
    // The body arrives without a parent. From here the dialog owns it, and the two are deleted
    // together.
    body->setParent(dialog);
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // `askBeforeLeavingProject` finds the button by this name, so the two strings must stay equal.
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    *acceptButton = buttons->addButton(acceptText, QDialogButtonBox::AcceptRole);
    (*acceptButton)->setObjectName(QStringLiteral("dialogAccept"));
    // Both buttons end in `QDialog::finished`, with Accepted or Rejected. Escape and the window's
    // close button reject too, so a caller that listens to `finished` alone hears each way out.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->setWindowModality(Qt::WindowModal);
    fitDialogToTitle(dialog);
    return dialog;
}

}  // namespace

VideoWorkspace::VideoWorkspace(VideoWorkspaceServices services, channels::TextureRegistrar& textures,
                               SnackbarLookup snackbar, QWidget* parent)
    : QWidget(parent), snackbar_(std::move(snackbar)) {
    setObjectName(QStringLiteral("videoWorkspace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kHeaderGap);

    header_ = new QFrame(this);
    header_->setObjectName(QStringLiteral("workspaceHeader"));
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(kHeaderPaddingH, kHeaderPaddingV, kHeaderPaddingH, kHeaderPaddingV);
    column->addWidget(header_);

    // Must be set before `services` is moved into the state, which puts its questions through this
    // pointer.
    services.dialogs = this;
    // This and `account` are copied out first, because `services` is moved from two lines further
    // on.
    webPages_ = services.webPages;
    const AccountSessionReader* account = services.account;
    state_ = std::make_unique<VideoWorkspaceState>(std::move(services));
    // The header card and the preview each take a reference to the state, so neither can be made
    // before it.
    headerCard_ = new WorkspaceHeaderCard(*state_, this, account, header_);
    headerLayout->addWidget(headerCard_);

    mainPanel_ = new QFrame(this);
    mainPanel_->setObjectName(QStringLiteral("workspaceMainPanel"));
    // The preview and, while a take shows the script, the teleprompter to its right.
    mainLayout_ = new QHBoxLayout(mainPanel_);
    mainLayout_->setContentsMargins(0, 0, 0, 0);
    mainLayout_->setSpacing(RecordingTeleprompterPanel::kGap);
    preview_ = new PreviewArea(*state_, textures, mainPanel_);
    // Lets `eventFilter` see the preview's moves and resizes, which the countdown overlay has to
    // follow.
    preview_->installEventFilter(this);
    // The stretch of 1 gives the preview all the width that the teleprompter, added later without
    // a stretch, leaves over.
    mainLayout_->addWidget(preview_, 1);
    // After the preview's own connection: it has rebuilt for the new state when it is moved.
    connect(state_.get(), &VideoWorkspaceState::changed, this, &VideoWorkspace::placePreviewForFullscreen);
    column->addWidget(mainPanel_, 1);

    // The selectors match the object names given to the two frames above; renaming a frame loses
    // its background and rounded corners. `name()` writes the colour as #rrggbb, without its
    // alpha.
    setStyleSheet(QStringLiteral("#workspaceHeader, #workspaceMainPanel { background: %1; border-radius: 12px; }")
                      .arg(QColor::fromRgba(theme::kSurface).name()));
}

VideoWorkspace::~VideoWorkspace() {
    // The picture goes while the state still serves it: its overlay cards hand their last
    // gestures and an open text edit to the project on the way out.
    delete preview_;
    preview_ = nullptr;
    state_->dispose();
}

// Runs on every change of the state, so it has to be cheap when fullscreen did not change.
void VideoWorkspace::placePreviewForFullscreen() {
    const bool fullscreen = state_->isFullscreen();
    // Compares the wanted home with the present one. Fullscreen wanted while the panel is the
    // parent gives true == false, and the move goes ahead; false == false means the preview is
    // already in place.
    if (fullscreen == (preview_->parentWidget() == this)) {
        return;
    }
    if (fullscreen) {
        mainLayout_->removeWidget(preview_);
        // As a direct child of the page the preview is in no layout. Its geometry is set by hand
        // here and again in `resizeEvent`.
        preview_->setParent(this);
        preview_->setGeometry(rect());
        // The header and the main panel are siblings now, and the preview has to cover both.
        preview_->raise();
    } else {
        preview_->setParent(mainPanel_);
        // Index 0 keeps the preview to the left of the teleprompter, which stays in the layout
        // meanwhile. The stretch went with the old layout item and is given anew.
        mainLayout_->insertWidget(0, preview_, 1);
    }
    // `setParent` hides a widget, so without this the picture would vanish with each switch.
    preview_->show();
    if (countdownOverlay_) {
        // The take's countdown and "REC" stay over the picture wherever it is shown, fullscreen
        // too, so a take running there still says so.
        countdownOverlay_->setParent(preview_->parentWidget());
        // A widget's geometry is in its parent's coordinates, so it fits the overlay only once
        // both share a parent. Back in the panel the layout may size the preview later;
        // `eventFilter` then passes that on.
        countdownOverlay_->setGeometry(preview_->geometry());
        countdownOverlay_->raise();
        countdownOverlay_->show();
    }
    preview_->rebuildPicture();
}

void VideoWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only in fullscreen: inside the panel the layout sizes the preview, and a geometry set here
    // would fight it.
    if (preview_->parentWidget() == this) {
        preview_->setGeometry(rect());
    }
}

bool VideoWorkspace::eventFilter(QObject* watched, QEvent* event) {
    // The overlay lies over the preview wherever the layout or the fullscreen puts it.
    if (watched == preview_ && countdownOverlay_ && countdownOverlay_->parentWidget() == preview_->parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        countdownOverlay_->setGeometry(preview_->geometry());
    }
    // The event is only watched. The base class answers false, so the preview still receives it.
    return QWidget::eventFilter(watched, event);
}

void VideoWorkspace::showRecordingScreens(RecordingController* recorder) {
    // `setModels` may run again, with or without a recorder. Once the overlay exists the call does
    // nothing, so the screens stay with the recorder they were built for.
    if (!recorder || countdownOverlay_) {
        return;
    }
    // The overlay is in no layout: it floats over the preview, with a geometry copied from it.
    countdownOverlay_ = new RecordingCountdownOverlay(*recorder, mainPanel_);
    countdownOverlay_->setGeometry(preview_->geometry());
    countdownOverlay_->raise();
    countdownOverlay_->show();
    teleprompter_ = new RecordingTeleprompterPanel(*recorder, {}, mainPanel_);
    mainLayout_->addWidget(teleprompter_);
    // The recorder is held through a QPointer and not owned, so the lambda finds null rather than
    // a dangling pointer if it is gone.
    const auto follow = [this, recorder = QPointer<RecordingController>(recorder)] {
        if (recorder && teleprompter_) {
            teleprompter_->setVisible(recorder->showTeleprompter());
        }
    };
    // With the panel as context, the connection ends when either the recorder or the panel is
    // destroyed.
    connect(recorder, &RecordingController::changed, teleprompter_, follow);
    // The signal reports later changes only; this call sets the visibility for the recorder's
    // present state.
    follow();
}

void VideoWorkspace::setModels(const WorkspaceModels& models) {
    // The state comes first: `watchModels` below is given no models, and the dialogs of this class
    // read theirs back through `state_->models()`.
    state_->setDependencies(models);
    showRecordingScreens(models.recorder);
    preview_->watchModels();
    // The header reads the telemetry, the studio's panels and the project name.
    if (models.telemetry) {
        // The unique connection keeps a second call with the same model from rebuilding the header
        // twice per change. Qt can only check this for member functions, so a lambda would not do
        // as the slot.
        connect(models.telemetry, &TelemetryState::changed, headerCard_, &WorkspaceHeaderCard::rebuild,
                Qt::UniqueConnection);
    }
    if (models.studio) {
        connect(models.studio, &StudioState::changed, headerCard_, &WorkspaceHeaderCard::rebuild, Qt::UniqueConnection);
    }
    if (models.project) {
        connect(models.project, &ProjectState::changed, headerCard_, &WorkspaceHeaderCard::rebuild,
                Qt::UniqueConnection);
    }
    // Shows the new models at once, also when some are null and have no signal to connect.
    headerCard_->rebuild();
}

QFuture<std::optional<QString>> VideoWorkspace::chooseVideoFile() {
    // Qt's own dialog rather than the desktop's, so that tests drive it like any widget.
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("openVideoDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Set ahead of the other properties, since Qt may otherwise have prepared the native dialog
    // already.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(fileDialogNameFilter(QStringLiteral("Video"), videoFileDialogExtensions()));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Open Video"));
    // Blocks this window only, and the event loop keeps running while the returned future waits.
    dialog->setWindowModality(Qt::WindowModal);
    return openForFirstChosenPath(dialog);
}

QFuture<Project::Ptr> VideoWorkspace::resolveMissingMedia(const Project::Ptr& project) {
    auto promise = startedPromise<Project::Ptr>();
    auto* dialog = new MissingMediaDialog(project, {}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda's copy of the promise keeps it alive after this method has returned, until the
    // dialog is deleted and the connection with it.
    connect(dialog, &MissingMediaDialog::finishedWithProject, dialog,
            [promise](const Project::Ptr& result) { finishWith(*promise, result); });
    // `open()` returns at once, unlike `exec()`, so the caller holds the future before there is an
    // answer.
    dialog->open();
    return promise->future();
}

QFuture<bool> VideoWorkspace::confirmGpsMatches(const GpsTelemetryMatches& matches, const QString& prompt) {
    auto promise = startedPromise<bool>();
    showGpsMatchFoundDialog(this, matches, prompt, state_->models().project,
                            [promise](bool combine) { finishWith(*promise, combine); });
    return promise->future();
}

// Cancelling gives nullopt. An accepted name is trimmed, "  Trip 4 " becoming "Trip 4", and a
// field of blanks gives an empty string, which the caller must tell apart from a cancel.
QFuture<std::optional<QString>> VideoWorkspace::askProjectName(const QString& currentName) {
    auto promise = startedPromise<std::optional<QString>>();
    // The field's label stays in view once a name fills the field, which hides a placeholder.
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Project name"), body);
    label->setObjectName(QStringLiteral("projectNameLabel"));
    auto* field = new QLineEdit(currentName, body);
    field->setObjectName(QStringLiteral("projectNameField"));
    field->setPlaceholderText(QStringLiteral("Project name"));
    field->setAccessibleName(QStringLiteral("Project name"));
    label->setBuddy(field);
    bodyLayout->addWidget(label);
    bodyLayout->addWidget(field);
    // Not used further, but `workspaceDialog` writes through the pointer without testing it, so it
    // needs somewhere to write.
    QPushButton* rename = nullptr;
    QDialog* dialog = workspaceDialog(this, QStringLiteral("Rename project"), body, QStringLiteral("Rename"), &rename);
    dialog->setObjectName(QStringLiteral("renameProjectDialog"));
    // Enter in the field takes the same way out as the Rename button, so the answer is read in one
    // place.
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    // The answer is read before the dialog (and the field with it) goes away.
    connect(dialog, &QDialog::finished, dialog, [promise, field](int result) {
        finishWith(*promise,
                   result == QDialog::Accepted ? std::optional<QString>(field->text().trimmed()) : std::nullopt);
    });
    dialog->open();
    field->setFocus();
    // With the whole name selected, typing replaces it.
    field->selectAll();
    return promise->future();
}

QFuture<bool> VideoWorkspace::confirmNewProject(const std::optional<QString>& saveFailure) {
    // A failed save changes both the text and, below, the default button: the question then warns
    // of lost changes instead of pointing to the autosaved copy.
    const QString question =
        saveFailure
            ? unsavedProjectQuestion(*saveFailure,
                                     QStringLiteral("Starting a new project will lose its unsaved changes."))
            : QStringLiteral("Your current project has been autosaved and can be reopened from File > Open Project.");
    return askBeforeLeavingProject(QStringLiteral("Start a new project?"), question, QStringLiteral("New Project"),
                                   QStringLiteral("newProjectDialog"), saveFailure.has_value());
}

QFuture<bool> VideoWorkspace::confirmOpenDespiteFailedSave(const QString& saveFailure) {
    // This is asked only with a failure in hand, so there is no milder wording and Cancel is the
    // default in each case.
    return askBeforeLeavingProject(
        QStringLiteral("Open another project?"),
        unsavedProjectQuestion(saveFailure, QStringLiteral("Opening another project will lose its unsaved changes.")),
        QStringLiteral("Open Project"), QStringLiteral("unsavedOpenDialog"), true);
}

// With `keepByDefault` the project at stake is not on disk: Enter answers "Cancel", so only a
// deliberate click lets its changes go.
QFuture<bool> VideoWorkspace::askBeforeLeavingProject(const QString& title, const QString& question,
                                                      const QString& acceptText, const QString& objectName,
                                                      bool keepByDefault) {
    auto promise = startedPromise<bool>();
    auto* text = new QLabel(question);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    QPushButton* accept = nullptr;
    QDialog* dialog = workspaceDialog(this, title, text, acceptText, &accept);
    dialog->setObjectName(objectName);
    if (keepByDefault) {
        // A dialog's push buttons are auto-default, and such a button answers Enter while it has
        // the focus. Turning that off keeps the accepting one from taking over.
        accept->setAutoDefault(false);
        if (auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("dialogCancel"))) {
            // An explicit default is needed: without one, the button box makes its first accepting
            // button the default when it is shown.
            cancel->setDefault(true);
            cancel->setFocus();
        }
    }
    // Anything but the accepting button, Escape and closing the window included, finishes the
    // future with false.
    connect(dialog, &QDialog::finished, dialog,
            [promise](int result) { finishWith(*promise, result == QDialog::Accepted); });
    dialog->open();
    return promise->future();
}

QFuture<std::optional<SavedProjectInfo>> VideoWorkspace::chooseSavedProject(ProjectLibraryState& library) {
    auto promise = startedPromise<std::optional<SavedProjectInfo>>();
    const ProjectState* open = state_->models().project;
    // The dialog is told the open project's id, or nullopt when no project is open.
    auto* dialog =
        new ProjectLibraryDialog(library, this, open ? std::optional<std::string>(open->projectId()) : std::nullopt);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ProjectLibraryDialog::projectChosen, dialog,
            [promise](const std::optional<SavedProjectInfo>& project) { finishWith(*promise, project); });
    dialog->open();
    return promise->future();
}

QFuture<void> VideoWorkspace::openTelemetryTips() {
    // Without the web page service there is nothing to open. The future is returned already
    // finished, so a caller waiting on it goes on.
    if (!webPages_) {
        return QtFuture::makeReadyFuture();
    }
    // The namespace is needed: inside the class the bare name finds this method, which hides the
    // free function.
    return orvelle::openTelemetryTips(this, state_->models().analytics, *webPages_,
                                      [this](const QString& text) { showMessage(text, kTelemetryTipsNoticeMs); });
}

void VideoWorkspace::showMessage(const QString& text, std::optional<int> durationMs) {
    // The host is looked up for each message rather than kept. With no lookup or no host the
    // message is dropped silently.
    if (SnackbarHost* host = snackbar_ ? snackbar_() : nullptr) {
        host->showSnackbar(text, std::nullopt, durationMs);
    }
}

QFuture<std::optional<TelemetryExportMode>> VideoWorkspace::chooseTelemetryExportMode() {
    auto promise = startedPromise<std::optional<TelemetryExportMode>>();
    // Asked only when repaired data exists; the answer without it needs no dialog.
    orvelle::chooseTelemetryExportMode(
        this, true, [promise](std::optional<TelemetryExportMode> mode) { finishWith(*promise, mode); });
    return promise->future();
}

QFuture<void> VideoWorkspace::showTelemetrySensorsDialog(TelemetrySensorsActions actions) {
    // With no telemetry there is no dataset to show, and the caller gets a finished future instead
    // of a dialog.
    TelemetryState* telemetry = state_->models().telemetry;
    if (!telemetry) {
        return QtFuture::makeReadyFuture();
    }
    // The callbacks are filled by position: export, tips, repair. The struct's members must keep
    // that order.
    TelemetryDialogCallbacks callbacks{std::move(actions.exportTelemetry), std::move(actions.openTips),
                                       std::move(actions.repair)};
    auto* dialog = new TelemetryAvailabilityDialog(telemetry->dataset(), *telemetry, std::move(callbacks), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return openUntilFinished(dialog);
}

QFuture<std::optional<QString>> VideoWorkspace::chooseSaveFile(const SaveFileRequest& request) {
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("saveTelemetryDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Accepts a name that does not exist yet, which the existing-file mode of `chooseVideoFile`
    // would refuse.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(fileDialogNameFilter(request.filterName, request.extensions));
    // `front()` is not allowed on an empty list. The first extension is added to a name typed
    // without one: with "gpx" first, "ride" becomes "ride.gpx".
    if (!request.extensions.isEmpty()) {
        dialog->setDefaultSuffix(request.extensions.front());
    }
    dialog->setLabelText(QFileDialog::Accept, request.confirmText);
    dialog->selectFile(request.suggestedName);
    dialog->setWindowModality(Qt::WindowModal);
    return openForFirstChosenPath(dialog);
}

void VideoWorkspace::showMessageWithAction(const QString& text, const QString& actionLabel,
                                           std::function<void()> action) {
    if (SnackbarHost* host = snackbar_ ? snackbar_() : nullptr) {
        // The duration is left to the host. The action moves into the snack bar; when there is no
        // host it is dropped with the text and does not run.
        host->showSnackbar(text, SnackbarAction{actionLabel, std::move(action)}, std::nullopt);
    }
}

QFuture<void> VideoWorkspace::showWhatsNew(const UpdateReleaseNotes& notes, const QString& runningVersion) {
    auto* dialog = new WhatsNewDialog(notes, runningVersion, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The future carries no answer; it only tells the caller that the notes were closed.
    return openUntilFinished(dialog);
}

}  // namespace orvelle
