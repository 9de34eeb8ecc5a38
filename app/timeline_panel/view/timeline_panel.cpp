#include "timeline_panel/view/timeline_panel.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {

namespace {
constexpr QRgb kEmptyHintGrey = 0xFF64748B;
constexpr int kRippleNoticeDurationMs = 6000;
}  // namespace

TimelinePanel::TimelinePanel(ProjectState& project, TimelinePanelState& panel, SnackbarHost* snackbar, QWidget* parent)
    : QWidget(parent), project_(project) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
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
    connect(&project_, &ProjectState::changed, this, &TimelinePanel::showBodyOrHint);
    showBodyOrHint();
    if (snackbar) {
        connect(&panel, &TimelinePanelState::rippleNoticeRequested, snackbar,
                [snackbar, state = QPointer(&panel)](const QString& text) {
                    snackbar->showSnackbar(text,
                                           SnackbarAction{tr("Undo"),
                                                          [state] {
                                                              if (state) state->undoRippleNoticeEdit();
                                                          }},
                                           kRippleNoticeDurationMs);
                });
    }
}

void TimelinePanel::showBodyOrHint() {
    const bool empty = project_.timeline()->isEmpty();
    emptyHint_->setVisible(empty);
}

}  // namespace orvelle
