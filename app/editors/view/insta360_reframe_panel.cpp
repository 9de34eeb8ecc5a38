/*
 * Keeps the panel's body in step with the clip under the playhead. Studio changes, project changes
 * and playhead moves all end in rebuild(), which refreshes the present controls if they belong to
 * the same clip and otherwise drops them and inserts new ones. dropBody() clears all three body
 * pointers before a new one is set, so at most one is non-null. Replaced bodies are deleted later
 * through the event loop, while the destructor deletes the controls directly after cutting the
 * signals.
 */
#include "editors/view/insta360_reframe_panel.h"

#include <QHideEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "editors/view/editor_controls.h"
#include "editors/view/flat_reframe_controls.h"
#include "editors/view/insta360_reframe_controls.h"
#include "editors/view/panel_layout.h"
#include "editors/view/panel_message.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/panel_header.h"

namespace orvelle {

namespace {

// Accepts null, so dropBody() can pass all three pointers. The widget outlives this call, so
// callers must have cleared their own pointer to it.
void retireReframeBody(QWidget* body) {
    if (body) {
        // Later: this may run inside a handler of the body's own buttons, and a body that goes
        // away ends its slider transaction, which must not happen inside the project's notice.
        body->hide();
        body->deleteLater();
    }
}

}  // namespace

Insta360ReframePanel::Insta360ReframePanel(StudioState& studio, ProjectState& project,
                                           std::function<SnackbarHost*()> snackbar, QWidget* parent)
    : QWidget(parent), studio_(studio), project_(project), snackbar_(std::move(snackbar)) {
    setObjectName(QStringLiteral("insta360-reframe-panel"));
    setFixedWidth(kWidth);
    header_ = new PanelHeader(
        QStringLiteral("Clip Reframe"), [&studio] { studio.closeRightPanel(); }, {}, this);
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(16, 16, 16, 16);
    // The stretch stays last: bodies are inserted at index 0, above it, and so sit at the top of
    // the panel.
    column->addStretch(1);
    layOutPanel(this, header_, body_);
    connect(&studio, &StudioState::changed, this, &Insta360ReframePanel::rebuild);
    connect(&project, &ProjectState::changed, this, &Insta360ReframePanel::rebuild);
    // A playhead move does not notify the project's listeners, yet it changes the clip and the
    // keyframe the panel shows.
    connect(&project, &ProjectState::livePlayheadMsChanged, this, &Insta360ReframePanel::rebuild);
    rebuild();
}

Insta360ReframePanel::~Insta360ReframePanel() {
    // Controls that close a drag's transaction on their way out notify the project: this panel
    // must no longer be listening.
    disconnect(&project_, nullptr, this, nullptr);
    disconnect(&studio_, nullptr, this, nullptr);
    // Deleted here and not left to QWidget's destructor, which would delete the children only
    // after this class's members are gone.
    delete std::exchange(insta360_, nullptr);
    delete std::exchange(flat_, nullptr);
}

void Insta360ReframePanel::showEvent(QShowEvent* event) {
    rebuild();
    QWidget::showEvent(event);
}

void Insta360ReframePanel::hideEvent(QHideEvent* event) {
    // A spontaneous hide comes from the window system, for instance when the window is minimised,
    // and leaves the drag alone. After a drop the pointers are null, so the next rebuild makes new
    // controls.
    if (!event->spontaneous() && ((insta360_ && insta360_->dragging()) || (flat_ && flat_->dragging()))) {
        dropBody();
    }
    QWidget::hideEvent(event);
}

// The clip's id decides between updating and replacing. Its kind decides which controls it gets,
// and no clip or a clip of another kind gets a message.
void Insta360ReframePanel::rebuild() {
    if (hiddenAside(*this)) {
        return;
    }
    const VideoClip::Ptr clip = project_.activeSampleAtEffectivePlayhead().clip;
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    if (clip && project_.isSphericalVideoClip(clip->clipId)) {
        if (insta360_ && insta360_->clipId() == clip->clipId) {
            insta360_->refresh();
            return;
        }
        // Clears whatever stood here before: controls for another clip, the flat controls or the
        // message.
        dropBody();
        insta360_ = new Insta360ReframeControls(project_, studio_, clip, snackbar_, body_);
        column->insertWidget(0, insta360_);
        return;
    }
    if (clip && project_.isFlatVideoClip(clip->clipId)) {
        if (flat_ && flat_->clipId() == clip->clipId) {
            flat_->refresh();
            return;
        }
        dropBody();
        flat_ = new FlatReframeControls(project_, clip, snackbar_, body_);
        column->insertWidget(0, flat_);
        return;
    }
    const QString text = clip ? QStringLiteral("Reframe is available for video clips.")
                              : QStringLiteral("Select a video clip on the timeline to reframe.");
    // A non-null message_ means no controls are present, so changing the text is enough.
    if (message_) {
        message_->setText(text);
        return;
    }
    dropBody();
    message_ = new PanelMessage(text, body_);
    column->insertWidget(0, message_);
}

// Each pointer is emptied before its widget is hidden, so code that runs during the hide no longer
// finds the old body through this panel.
void Insta360ReframePanel::dropBody() {
    retireReframeBody(std::exchange(message_, nullptr));
    retireReframeBody(std::exchange(insta360_, nullptr));
    retireReframeBody(std::exchange(flat_, nullptr));
}

void Insta360ReframePanel::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    // A divider one pixel wide down the left edge, drawn over the base painting.
    painter.fillRect(QRect(0, 0, 1, height()), QColor::fromRgba(theme::kDivider));
}

}  // namespace orvelle
