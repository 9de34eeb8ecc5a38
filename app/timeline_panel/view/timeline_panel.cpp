#include "timeline_panel/view/timeline_panel.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPromise>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "audio/model/media_stream_probe.h"
#include "gps/view/gps_match_details.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "shell/view/snackbar_host.h"
#include "util/view/dialog_answer.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_row_menus.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {

namespace {
constexpr QRgb kEmptyHintGrey = 0xFF64748B;
constexpr int kRippleNoticeDurationMs = 6000;
constexpr int kTimelineNoticeDurationMs = 4000;
constexpr int kTopBorderPx = 1;
constexpr QRgb kTopBorderGrey = 0xFF1E293B;
constexpr QRgb kFileDropBorderCyan = 0xFF22D3EE;

// The open-files dialog with one type group; the chosen paths, none when cancelled.
QFuture<std::vector<std::string>> pickTimelineFiles(QWidget* parent, const QString& label,
                                                    const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const auto& extension : extensions) patterns << QString::fromStdString(extension);
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("timelineImportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(fileDialogNameFilter(label, patterns));
    auto promise = std::make_shared<QPromise<std::vector<std::string>>>();
    promise->start();
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, promise](int result) {
        std::vector<std::string> paths;
        if (result == QDialog::Accepted) {
            for (const QString& file : dialog->selectedFiles()) paths.push_back(file.toStdString());
        }
        promise->addResult(std::move(paths));
        promise->finish();
    });
    dialog->open();
    return promise->future();
}
}  // namespace

TimelinePanel::TimelinePanel(ProjectState& project, StudioState* studio, SnackbarLookup snackbar, QWidget* parent)
    : TimelinePanel(project, std::make_unique<TimelinePanelState>(project), studio, std::move(snackbar), parent) {}

TimelinePanel::TimelinePanel(ProjectState& project, std::unique_ptr<TimelinePanelState> owned, StudioState* studio,
                             SnackbarLookup snackbar, QWidget* parent)
    : TimelinePanel(project, *owned, studio, std::move(snackbar), parent) {
    ownedState_ = std::move(owned);
}

TimelinePanel::TimelinePanel(ProjectState& project, TimelinePanelState& panel, StudioState* studio,
                             SnackbarLookup snackbar, QWidget* parent)
    : QWidget(parent), project_(project), panel_(panel), studio_(studio), snackbar_(std::move(snackbar)) {
    // The panel takes the focus for its key commands; a press on any of its parts gives it to the
    // panel, since none of them takes the focus itself.
    setFocusPolicy(Qt::ClickFocus);
    auto* column = new QVBoxLayout(this);
    // Room for the top border.
    column->setContentsMargins(0, kTopBorderPx, 0, 0);
    column->setSpacing(0);
    toolbar_ = new TimelineToolbar(project, panel, this);
    trackView_ = new TimelineTrackView(project, panel);
    emptyHint_ = new QLabel(tr("Drag video files here to add them to the timeline."), trackView_->viewport());
    emptyHint_->setAlignment(Qt::AlignCenter);
    QFont font = emptyHint_->font();
    font.setPixelSize(13);
    emptyHint_->setFont(font);
    emptyHint_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kEmptyHintGrey).name()));
    // The hint covers the body, which stays laid out at its real width (the first-clip zoom fit
    // depends on it) and paints nothing of an empty timeline.
    auto* hintLayer = new QVBoxLayout(trackView_->viewport());
    hintLayer->addWidget(emptyHint_);
    column->addWidget(toolbar_);
    column->addWidget(trackView_, 1);
    for (QWidget* part : findChildren<QWidget*>()) part->setFocusPolicy(Qt::NoFocus);
    connect(&project_, &ProjectState::changed, this, &TimelinePanel::showBodyOrHint);
    showBodyOrHint();
    connect(&panel_, &TimelinePanelState::rippleNoticeRequested, this, &TimelinePanel::showRippleNotice);
    connect(&panel_, &TimelinePanelState::transitionTooShortRequested, this, &TimelinePanel::showTransitionTooShort);
    connect(&panel_, &TimelinePanelState::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    // When the control that held the focus goes away (the empty picture's "Open Video" once a clip
    // is open, a closed pane's field), Qt leaves the window with no focus or hands it to the next
    // control in the tab order, which swallows Space and the other commands without doing
    // anything: the panel takes it back instead, as it does when first shown.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const bool lost = !now || (old && !old->isVisible() && old->window() == window());
        if (lost && now != this && isVisible() && window()->isActiveWindow()) setFocus(Qt::OtherFocusReason);
    });
    // The toolbar's scissors arm the split tool, or disarm it when it is armed.
    connect(toolbar_, &TimelineToolbar::splitToolRequested, &panel_,
            [state = &panel_] { state->splitToolActive() ? state->exitSplitTool() : state->enterSplitTool(); });
    connect(&panel_, &TimelinePanelState::noticeRequested, this, &TimelinePanel::showNotice);
    connect(&panel_, &TimelinePanelState::fileDropChanged, this, [this] { update(0, 0, width(), 2); });
    connectRowMenus();
    setUpImports();
    panel_.setStudio(studio);
    if (studio) {
        connect(toolbar_, &TimelineToolbar::recordAudioRequested, studio, &StudioState::openRecordPanel);
        connect(trackView_, &TimelineTrackView::insta360PanelRequested, studio, &StudioState::openInsta360Panel);
        trackView_->setStudio(studio);
    }
}

TimelinePanel::~TimelinePanel() {
    // The teardown moves the focus too (this panel's own focus is cleared last): the panel takes
    // none of it.
    disconnect(focusWatch_);
    panel_.dispose();
    // The parts read the state, which may go with this object: they go first.
    delete toolbar_;
    delete trackView_;
}

void TimelinePanel::connectRowMenus() {
    // Each menu blocks while it is open; the panel may be gone when it closes, so the menus hold
    // only guarded pointers to it. They open once the press that asked for them is handled, so
    // no handler of the body is still running when the panel goes.
    ProjectState* project = &project_;
    const QPointer<TimelinePanelState> state(&panel_);
    const QPointer<QWidget> context(this);
    connect(
        trackView_, &TimelineTrackView::audioClipMenuRequested, this,
        [project](const QString& id, QPoint at) { showAudioClipMenu(*project, id.toStdString(), at); },
        Qt::QueuedConnection);
    connect(
        trackView_, &TimelineTrackView::overlayClipMenuRequested, this,
        [project, state](const QString& id, QPoint at) { showOverlayClipMenu(*project, state, id.toStdString(), at); },
        Qt::QueuedConnection);
    connect(
        trackView_, &TimelineTrackView::fadeMenuRequested, this,
        [project, state](const QString& id, QPoint at) { showFadeMenu(*project, state, id.toStdString(), at); },
        Qt::QueuedConnection);
    connect(
        trackView_, &TimelineTrackView::transitionMenuRequested, this,
        [project, state](const QString& id, QPoint at) { showTransitionMenu(*project, state, id.toStdString(), at); },
        Qt::QueuedConnection);
    connect(
        trackView_, &TimelineTrackView::videoClipMenuRequested, this,
        [project, state, context](const QString& id, QPoint at) {
            showVideoClipMenu(*project, state, context, id.toStdString(), at);
        },
        Qt::QueuedConnection);
}

void TimelinePanel::setUpImports() {
    const QPointer<TimelinePanel> self(this);
    TimelinePanelState::ImportServices services;
    services.pickFiles = [self](const QString& label, const std::vector<std::string>& extensions) {
        if (!self) return QtFuture::makeReadyFuture(std::vector<std::string>());
        return pickTimelineFiles(self, label, extensions);
    };
    services.askGpsMatch = [self](const std::vector<GpsTelemetryMatch>& matches, const QString& prompt) {
        if (!self) return QtFuture::makeReadyFuture(false);
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        showGpsMatchFoundDialog(self, matches, prompt, &self->project_, [promise](bool combine) {
            promise->addResult(combine);
            promise->finish();
        });
        return promise->future();
    };
    services.classifyByProbe = [self](const std::vector<std::string>& paths) {
        if (!self || !self->streamProbe_) return QtFuture::makeReadyFuture(classifyImportPaths(paths));
        return self->streamProbe_->classifyImportPathsByProbe(paths);
    };
    panel_.setImportServices(std::move(services));
    connect(toolbar_, &TimelineToolbar::importAudioRequested, this, [this] { panel_.importAudioFromDialog(); });
    connect(toolbar_, &TimelineToolbar::importGpsRequested, this, [this] { panel_.importGpsFromDialog(); });
}

void TimelinePanel::setMediaStreamProbe(std::shared_ptr<MediaStreamProbe> probe) {
    streamProbe_ = std::move(probe);
}

void TimelinePanel::setWaveformPeaksSource(WaveformPeaksSource* source) {
    trackView_->setWaveformPeaksSource(source);
}

void TimelinePanel::showNotice(const QString& text, int durationMs) {
    if (SnackbarHost* snackbar = snackbar_ ? snackbar_() : nullptr) {
        snackbar->showSnackbar(text, std::nullopt, durationMs);
    }
}

void TimelinePanel::setFilmstripCache(TimelineFilmstripCache* cache) {
    trackView_->setFilmstripCache(cache);
}

void TimelinePanel::setHoverPreview(TimelineHoverPreviewSetup setup) {
    if (setup.messenger) hoverBackend_ = std::make_unique<MethodChannelNativePreviewBackend>(*setup.messenger);
    TimelineHoverRealtimePreviewController::Services services;
    services.backend = hoverBackend_.get();
    services.makePlayer = std::move(setup.makePlayer);
    services.hwdec = setup.hwdec;
    QPointer<StudioState> studio(studio_);
    panel_.setHoverPreviewFactory(
        [services] { return std::make_unique<TimelineHoverRealtimePreviewController>(services); },
        [studio] { return studio ? studio->previewCalibration() : NativeSphericalPreviewCalibration(); });
    trackView_->setHoverTextures(setup.textures);
}

void TimelinePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus comes to the panel on its own unless another control of the window holds it.
    if (!window()->focusWidget()) setFocus();
}

void TimelinePanel::keyPressEvent(QKeyEvent* event) {
    // A key reaches the panel from a text field inside it only when the field let it pass; typing
    // there never edits the timeline.
    const QWidget* focus = QApplication::focusWidget();
    const bool otherControlHasFocus = focus && focus != this;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const TimelineKeyPress key{.key = event->key(),
                               .command = modifiers.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier),
                               .shift = modifiers.testFlag(Qt::ShiftModifier),
                               .autoRepeat = event->isAutoRepeat()};
    if (panel_.handleTimelineKey(key, otherControlHasFocus)) {
        event->accept();
        return;
    }
    // Ignored keys go on to the workspace and the window.
    event->ignore();
}

void TimelinePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A file drag over the panel turns its top border cyan and 2 px wide.
    if (panel_.fileDropHover()) {
        painter.fillRect(QRect(0, 0, width(), 2), QColor(kFileDropBorderCyan));
    } else {
        painter.fillRect(QRect(0, 0, width(), kTopBorderPx), QColor(kTopBorderGrey));
    }
}

void TimelinePanel::showBodyOrHint() {
    const bool empty = project_.timeline()->isEmpty();
    emptyHint_->setVisible(empty);
}

void TimelinePanel::showTransitionTooShort() {
    if (SnackbarHost* snackbar = snackbar_ ? snackbar_() : nullptr) {
        snackbar->showSnackbar(tr("These clips are too short for a transition."), std::nullopt,
                               kTimelineNoticeDurationMs);
    }
}

void TimelinePanel::showRippleNotice(const QString& text) {
    SnackbarHost* snackbar = snackbar_ ? snackbar_() : nullptr;
    if (!snackbar) return;
    // A new notice replaces the one shown; its Undo reaches the state only while it exists. Unlike
    // the workspace's notices with an action, the timeline's go after their time.
    snackbar->showSnackbar(text,
                           SnackbarAction{.label = tr("Undo"),
                                          .onPressed =
                                              [state = QPointer(&panel_)] {
                                                  if (state) state->undoRippleNoticeEdit();
                                              },
                                          .staysUntilDismissed = false},
                           kRippleNoticeDurationMs);
}

}  // namespace orvelle
