#include "timeline_panel/view/timeline_panel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "native_preview/model/method_channel_native_preview_backend.h"
#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {

namespace {
constexpr QRgb kEmptyHintGrey = 0xFF64748B;
constexpr int kRippleNoticeDurationMs = 6000;
constexpr int kTimelineNoticeDurationMs = 4000;
constexpr int kTopBorderPx = 1;
constexpr QRgb kTopBorderGrey = 0xFF1E293B;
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
    // The toolbar's scissors arm the split tool, or disarm it when it is armed.
    connect(toolbar_, &TimelineToolbar::splitToolRequested, &panel_,
            [state = &panel_] { state->splitToolActive() ? state->exitSplitTool() : state->enterSplitTool(); });
    panel_.setStudio(studio);
    if (studio) {
        connect(toolbar_, &TimelineToolbar::recordAudioRequested, studio, &StudioState::openRecordPanel);
        connect(trackView_, &TimelineTrackView::insta360PanelRequested, studio, &StudioState::openInsta360Panel);
        trackView_->setStudio(studio);
    }
}

TimelinePanel::~TimelinePanel() {
    panel_.dispose();
    // The parts read the state, which may go with this object: they go first.
    delete toolbar_;
    delete trackView_;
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
    painter.fillRect(QRect(0, 0, width(), kTopBorderPx), QColor(kTopBorderGrey));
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
