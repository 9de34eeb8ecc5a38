/*
 * Builds the row of buttons that edits one clip's reframe keyframes, and the section header with a
 * reset button. Clicks go straight to ProjectState, and the row does not update itself afterwards:
 * its owner passes the new state to showKeyframes. That method also stores the highlighted
 * keyframe, which the lock and delete handlers read on a later click. Deleting, clearing and
 * resetting the view are handed as callbacks to showReframeUndoNotice together with the message to
 * show.
 */
#include "editors/view/reframe_keyframe_row.h"

#include <QHBoxLayout>

#include "editors/model/reframe_control_texts.h"
#include "editors/view/reframe_undo_notice.h"
#include "state/model/project_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/panel_icon_button.h"

namespace orvelle {

namespace {

// Opaque, in alpha, red, green, blue order: FF, then the same #94A3B8 that the status text and the
// diamonds use.
constexpr QRgb kPlainIconColor = 0xFF94A3B8;

// The keyframe diamonds are text: the icon font has no outlined diamond.
QToolButton* reframeDiamondButton(const QString& diamond, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(diamond);
    // The style sheet's 14 px radius is half of this side, which makes the hover background a
    // circle.
    button->setFixedSize(28, 28);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    // The button's text is only a diamond, so assistive tools need a name in words.
    button->setAccessibleName(toolTip);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 14px; background: transparent;"
                       " color: #94A3B8; font-size: 15px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 18); }"));
    return button;
}

}  // namespace

// Leaves the row incomplete until the first showKeyframes call, which sets the status text, the
// delete button's tip and whether the lock and clear buttons are visible. The snackbar host is
// passed as a function so that it is looked up at the click and not at construction.
ReframeKeyframeRow::ReframeKeyframeRow(ProjectState& project, std::string clipId,
                                       std::function<SnackbarHost*()> snackbar, ReframeLockTexts lockTexts,
                                       QWidget* parent)
    : QWidget(parent),
      project_(&project),
      clipId_(std::move(clipId)),
      snackbar_(std::move(snackbar)),
      lockTexts_(std::move(lockTexts)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("reframe-keyframe-status"));
    status_->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 12px;"));
    previous_ = panelIconButton(theme::glyph::skipPrevious, QStringLiteral("Previous keyframe"), this);
    previous_->setObjectName(QStringLiteral("reframe-previous-keyframe"));
    add_ = reframeDiamondButton(QStringLiteral("◇"), QStringLiteral("Add keyframe at playhead"), this);
    add_->setObjectName(QStringLiteral("reframe-add-keyframe"));
    delete_ = reframeDiamondButton(QStringLiteral("◆"), QString(), this);
    delete_->setObjectName(QStringLiteral("reframe-delete-keyframe"));
    next_ = panelIconButton(theme::glyph::skipNext, QStringLiteral("Next keyframe"), this);
    next_->setObjectName(QStringLiteral("reframe-next-keyframe"));
    lock_ = panelIconButton(theme::glyph::lockOpen, lockTexts_.lock, this);
    lock_->setObjectName(QStringLiteral("reframe-lock-keyframe"));
    clear_ = panelIconButton(theme::glyph::clearAll, QStringLiteral("Clear all keyframes"), this);
    clear_->setObjectName(QStringLiteral("reframe-clear-keyframes"));
    // The status text takes the spare width, which pushes the buttons to the right edge.
    row->addWidget(status_, 1);
    for (QToolButton* button : {previous_, add_, delete_, next_, lock_, clear_}) {
        row->addWidget(button);
    }

    connect(previous_, &QToolButton::clicked, this, [this] {
        if (project_) project_->jumpToReframeKeyframe(clipId_, KeyframeJump::previous);
    });
    connect(next_, &QToolButton::clicked, this, [this] {
        if (project_) project_->jumpToReframeKeyframe(clipId_, KeyframeJump::next);
    });
    connect(add_, &QToolButton::clicked, this, [this] {
        if (project_) project_->addReframeKeyframeAtPlayhead(clipId_);
    });
    connect(delete_, &QToolButton::clicked, this, &ReframeKeyframeRow::deleteKeyframe);
    connect(lock_, &QToolButton::clicked, this, [this] {
        // The new value is the opposite of what showKeyframes last stored, and the source time
        // tells the project which keyframe is meant. A highlighted, unlocked keyframe at 1500 ms
        // sends true and 1500.
        if (project_ && highlighted_) {
            project_->setReframeKeyframeLockAfter(clipId_, !highlighted_->lockAfter, highlighted_->sourceTimeMs);
        }
    });
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (!project_) return;
        ProjectState& project = *project_;
        // Calling an empty std::function would throw, so a missing snackbar function becomes a
        // null host.
        showReframeUndoNotice(snackbar_ ? snackbar_() : nullptr, project, QStringLiteral("Cleared all keyframes"),
                              [&project, id = clipId_] { project.clearReframeKeyframes(id); });
    });
}

// Brings the row in line with the clip's current keyframes. With a count of 3 and nothing
// highlighted, clear is visible, lock is hidden and the delete tip speaks of the playhead; with a
// count of 0, clear is hidden too.
void ReframeKeyframeRow::showKeyframes(std::size_t keyframeCount,
                                       std::optional<HighlightedReframeKeyframe> highlighted) {
    highlighted_ = highlighted;
    status_->setText(reframeKeyframeStatusText(keyframeCount, highlighted.has_value()));
    const QString deleteTip =
        highlighted ? QStringLiteral("Delete the highlighted keyframe") : QStringLiteral("Delete keyframe at playhead");
    delete_->setToolTip(deleteTip);
    delete_->setAccessibleName(deleteTip);
    lock_->setVisible(highlighted.has_value());
    // With nothing highlighted the lock button is hidden, so its old icon and tip can stay until
    // the next highlight.
    if (highlighted) {
        const bool locked = highlighted->lockAfter;
        const QString lockTip = locked ? lockTexts_.unlock : lockTexts_.lock;
        // The icon and its colour show the present state, while the tip names what a click will
        // do: a locked keyframe has the closed lock and the unlock text.
        lock_->setIcon(theme::glyphIcon(locked ? theme::glyph::lock : theme::glyph::lockOpen,
                                        QColor::fromRgba(locked ? theme::kPrimary : kPlainIconColor), 16));
        lock_->setToolTip(lockTip);
        lock_->setAccessibleName(lockTip);
    }
    clear_->setVisible(keyframeCount > 0);
}

void ReframeKeyframeRow::deleteKeyframe() {
    if (!project_) {
        return;
    }
    ProjectState& project = *project_;
    // A copy, like the id below, so that the edit does not depend on row members that
    // showKeyframes may replace while the project is changing.
    const std::optional<HighlightedReframeKeyframe> highlighted = highlighted_;
    showReframeUndoNotice(snackbar_ ? snackbar_() : nullptr, project, QStringLiteral("Keyframe deleted"),
                          [&project, highlighted, id = clipId_] {
                              // The delete call takes only the clip id, so the highlighted
                              // keyframe has to be selected first; in the other order the
                              // selection could not steer the deletion. With nothing highlighted,
                              // the project alone settles which keyframe goes.
                              if (highlighted) {
                                  project.selectReframeKeyframe(id, highlighted->sourceTimeMs, KeyframeSeek::stay);
                              }
                              project.deleteReframeKeyframe(id);
                          });
}

// Only lays out the title and the button; the click is connected by the code that creates the
// header, as reframeViewHeader does.
ReframeSectionHeader::ReframeSectionHeader(const QString& title, const QString& resetObjectName, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 700; color: #E2E8F0;"));
    reset_ = panelIconButton(theme::glyph::restartAlt, QString(), this);
    reset_->setObjectName(resetObjectName);
    row->addWidget(title_, 1);
    row->addWidget(reset_);
}

ReframeSectionHeader* reframeViewHeader(ProjectState& project, const std::string& clipId,
                                        const std::function<SnackbarHost*()>& snackbar, QWidget* parent) {
    auto* header = new ReframeSectionHeader(QStringLiteral("View"), QStringLiteral("reframe-reset-view"), parent);
    // The header is the connection's context, so the handler goes away with it. The project can be
    // destroyed earlier, in which case the QPointer turns null and the click does nothing.
    QObject::connect(header->resetButton(), &QToolButton::clicked, header,
                     [target = QPointer<ProjectState>(&project), clipId, snackbar] {
                         if (!target) return;
                         ProjectState& edited = *target;
                         showReframeUndoNotice(snackbar ? snackbar() : nullptr, edited, QStringLiteral("View reset"),
                                               [&edited, &clipId] { edited.resetReframeAtPlayhead(clipId); });
                     });
    return header;
}

}  // namespace orvelle
