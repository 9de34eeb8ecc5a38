#include "shell/view/studio_shell.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QFuture>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "core/pending_edits.h"
#include "project/model/project_library_state.h"
#include "project/model/save_failure_texts.h"
#include "shell/view/icon_rail.h"
#include "shell/view/project_file_menu_strip.h"
#include "shell/view/snackbar_host.h"
#include "shell/view/timeline_divider.h"
#include "state/model/studio_state.h"
#include "theme/paint/studio_theme.h"
#include "util/model/future_outcome.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

QWidget* emptyBox(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(theme::kPageBackground));
    box->setPalette(palette);
    return box;
}

QFuture<void> callIgnoringFailure(const std::function<QFuture<void>()>& hook) {
    if (!hook) {
        return QtFuture::makeReadyFuture();
    }
    try {
        return hook();
    } catch (...) {
        return QtFuture::makeReadyFuture();
    }
}

// Calls `next` once: when the future ends or after `limitMs`, whichever comes first, so a step
// that never finishes cannot hold the close.
void closeStepWithin(QFuture<void> future, int limitMs, QObject* context, const std::function<void()>& next) {
    auto done = std::make_shared<bool>(false);
    const auto once = [done, next] {
        if (!*done) {
            *done = true;
            next();
        }
    };
    whenFutureEnds<void>(std::move(future), context, [once](QFuture<void>) { once(); });
    QTimer::singleShot(limitMs, context, once);
}

}  // namespace

// A side slot whose width slides between 0 and the pane's width; while it slides, the pane inside
// is laid out at its full width against the slot's outer edge and clipped by the slot. The slot
// asks for the pane's width but takes less when the window has no room for both side slots and
// the workspace at their widths (down to kSqueezedWidth, the pane then laid out at what it got):
// a fixed width here made the window's minimum wider than the screen, and the window grew past
// the screen's edge and never shrank back.
class StudioShell::PaneSlot : public QWidget {
public:
    static constexpr int kSqueezedWidth = 240;

    PaneSlot(double paneWidth, Qt::Edge edge, QWidget* parent) : QWidget(parent), paneWidth_(paneWidth), edge_(edge) {
        applyWidth(0);
        animation_.setDuration(StudioShell::kSlideMs);
        animation_.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            applyWidth(static_cast<int>(std::lround(value.toDouble())));
            placeContent();
        });
        QObject::connect(&animation_, &QVariantAnimation::finished, this, [this] {
            if (closing_ && width_ == 0) {
                closing_->hide();
                content_ = nullptr;
                closing_ = nullptr;
            }
            placeContent();
        });
    }

    QSize sizeHint() const override { return {width_, 0}; }
    QSize minimumSizeHint() const override { return {std::min(width_, kSqueezedWidth), 0}; }

    // Shows `content` in place of the pane shown until now, which stays, hidden, for its next
    // opening. None closes the slot: the pane stays on screen while the slot slides shut and is
    // hidden once it is closed, so the person sees it go rather than an empty strip.
    void setContent(QWidget* content) {
        if (content == content_ && content) {
            if (content_ == closing_) {
                // Reopened while it slid shut: a new opening of the same pane.
                closing_ = nullptr;
                content_->hide();
                content_->show();
            }
            return;
        }
        if (!content && (!content_ || content_ == closing_)) {
            return;
        }
        if (QWidget* leaving = content_.data()) {
            // What the user typed is stored while the pane is whole and before another shows.
            if (leaving != closing_) {
                commitPendingEdits(leaving);
            }
            if (!content) {
                closing_ = leaving;
                return;
            }
            leaving->hide();
        }
        closing_ = nullptr;
        content_ = content;
        content_->setParent(this);
        placeContent();
        content_->show();
    }
    // Gives up the pane before its owner frees it: nothing of it is touched after.
    void forget() {
        content_ = nullptr;
        closing_ = nullptr;
    }

    void slideOpen(bool open) {
        const double target = open ? paneWidth_ : 0;
        if (animation_.state() == QAbstractAnimation::Running && animation_.endValue().toDouble() == target) {
            return;
        }
        if (animation_.state() != QAbstractAnimation::Running && width_ == static_cast<int>(target)) {
            if (width_ == 0 && closing_) {
                // Already shut (a window not on screen does not animate its way there).
                closing_->hide();
                content_ = nullptr;
                closing_ = nullptr;
            }
            return;
        }
        animation_.stop();
        animation_.setStartValue(static_cast<double>(width_));
        animation_.setEndValue(target);
        animation_.start();
    }
    double targetWidth() const { return animation_.endValue().isValid() ? animation_.endValue().toDouble() : 0; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeContent();
    }

private:
    void applyWidth(int width) {
        width_ = width;
        setMinimumWidth(std::min(width, kSqueezedWidth));
        setMaximumWidth(width);
        updateGeometry();
    }

    void placeContent() {
        if (!content_) {
            return;
        }
        // Sliding (or about to): the full pane, clipped. Open: the pane at the width the slot got.
        const bool open = animation_.state() != QAbstractAnimation::Running && width_ == static_cast<int>(paneWidth_);
        const int paneWidth = open ? std::min(static_cast<int>(paneWidth_), width()) : static_cast<int>(paneWidth_);
        const int x = edge_ == Qt::LeftEdge ? 0 : width() - paneWidth;
        content_->setFixedWidth(paneWidth);
        content_->setGeometry(x, 0, paneWidth, height());
    }

    double paneWidth_;
    Qt::Edge edge_;
    int width_ = 0;
    // Guarded: a kept pane may be freed by its owner (the shell's teardown) while shown here.
    QPointer<QWidget> content_;
    // `content_` while the slot slides shut after its pane closed.
    QPointer<QWidget> closing_;
    QVariantAnimation animation_;
};

StudioShell::StudioShell(StudioShellServices services, StudioScreens screens, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), screens_(std::move(screens)) {
    if (!services_.afterThisFrame) {
        services_.afterThisFrame = afterThisFrameTimer();
    }
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    normalPage_ = new QWidget(this);
    fullScreenPage_ = new QWidget(this);
    auto* fullScreenLayout = new QVBoxLayout(fullScreenPage_);
    fullScreenLayout->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(normalPage_);
    pages_->addWidget(fullScreenPage_);

    auto* column = new QVBoxLayout(normalPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (services_.menu) {
        column->addWidget(new ProjectFileMenuStrip(*services_.menu, normalPage_));
    }
    row_ = new QHBoxLayout();
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    if (services_.studio) {
        rail_ = new IconRail(*services_.studio, normalPage_);
        row_->addWidget(rail_);
        // Its first paint is the window's first frame: the panes built ahead come after it.
        rail_->installEventFilter(this);
    }
    leftSlot_ = new PaneSlot(kLeftPaneWidth, Qt::LeftEdge, normalPage_);
    rightSlot_ = new PaneSlot(kRightPanelWidth, Qt::RightEdge, normalPage_);
    workspace_ = buildScreen(screens_.workspace, normalPage_);
    workspace_->setObjectName(QStringLiteral("studioWorkspace"));
    row_->addWidget(leftSlot_);
    row_->addWidget(workspace_, 1);
    row_->addWidget(rightSlot_);
    column->addLayout(row_, 1);
    divider_ = new TimelineDivider(normalPage_);
    column->addWidget(divider_);
    timeline_ = buildScreen(screens_.timeline, normalPage_);
    timeline_->setObjectName(QStringLiteral("studioTimeline"));
    column->addWidget(timeline_);
    // Made last, so it stacks over the pages; it places itself when it shows.
    snackbar_ = new SnackbarHost(this);

    connect(divider_, &TimelineDivider::dragged, this,
            [this](double deltaY) { setTimelineHeight(timelineHeight_ - deltaY, availableHeight()); });
    connect(divider_, &TimelineDivider::doubleTapped, this,
            [this] { setTimelineHeight(kDefaultTimelineHeight, availableHeight()); });
    if (services_.studio) {
        connect(services_.studio, &StudioState::changed, this, &StudioShell::onStudioChanged);
    }
    // A quit that does not pass through the window's close still keeps what was just typed.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { commitPendingEdits(this); });
    }
    onStudioChanged();
    layoutTimeline();
}

StudioShell::~StudioShell() {
    if (listening_ && services_.windowManager) {
        services_.windowManager->removeListener(this);
    }
    // A pane's teardown may change the studio's state (a composer's farewell, a closing
    // conversation): the half-destroyed shell must not answer by swapping its slots' panes.
    if (services_.studio) {
        disconnect(services_.studio, nullptr, this, nullptr);
    }
    // The panes go while the shell is whole, each once; the open ones store what was typed in
    // them first, and the slots let go of theirs.
    for (QWidget* open : {leftPane_, rightPanel_}) {
        if (open) {
            commitPendingEdits(open);
        }
    }
    leftSlot_->forget();
    rightSlot_->forget();
    leftPane_ = nullptr;
    rightPanel_ = nullptr;
    for (auto* kept : {&keptLeftPanes_, &keptRightPanels_}) {
        for (auto& [kind, pane] : *kept) {
            delete pane.data();
        }
        kept->clear();
    }
}

bool StudioShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rail_ && event->type() == QEvent::Paint) {
        rail_->removeEventFilter(this);
        afterFrame([this] { buildNextPaneAhead(); });
    }
    return QWidget::eventFilter(watched, event);
}

// One pane per turn of the event loop, hidden in its slot: a click that comes meanwhile waits for
// one pane's build at most, and the first opening only shows the pane (building the gauges' grid
// of previews at the click took longer than a frame).
void StudioShell::buildNextPaneAhead() {
    if (buildOnePaneAhead(screens_.builtAheadLeftPanes, screens_.leftPanes, keptLeftPanes_, leftSlot_) ||
        buildOnePaneAhead(screens_.builtAheadRightPanels, screens_.rightPanels, keptRightPanels_, rightSlot_)) {
        afterFrame([this] { buildNextPaneAhead(); });
    }
}

bool StudioShell::buildOnePaneAhead(const std::set<std::string>& aheadKinds,
                                    const std::map<std::string, ScreenFactory>& factories,
                                    std::map<std::string, QPointer<QWidget>>& kept, QWidget* slot) {
    for (const std::string& kind : aheadKinds) {
        const auto factory = factories.find(kind);
        if (kept[kind] || factory == factories.end() || !factory->second) {
            continue;
        }
        // Built hidden: its showing is its first opening.
        kept[kind] = buildScreen(factory->second, slot);
        kept[kind]->hide();
        return true;
    }
    return false;
}

QWidget* StudioShell::paneOfKind(const std::string& kind, const std::map<std::string, ScreenFactory>& factories,
                                 std::map<std::string, QPointer<QWidget>>& kept, QWidget* slot) {
    QPointer<QWidget>& pane = kept[kind];
    if (!pane) {
        const auto factory = factories.find(kind);
        pane = buildScreen(factory != factories.end() ? factory->second : ScreenFactory(), slot);
        pane->hide();
    }
    return pane;
}

QWidget* StudioShell::leftPaneSlot() const {
    return leftSlot_;
}

QWidget* StudioShell::rightPanelSlot() const {
    return rightSlot_;
}

double StudioShell::maxTimelineHeight(double availableHeight) {
    return std::max(kMinTimelineHeight, std::min({520.0, 0.48 * availableHeight, availableHeight - 328}));
}

double StudioShell::minimumWindowWidth(bool leftOpen, bool rightOpen) {
    return std::max(1024.0, 876 + (leftOpen ? kLeftPaneWidth : 0) + (rightOpen ? kRightPanelWidth : 0));
}

std::string StudioShell::leftPaneKind(const std::string& panelId) {
    static const std::set<std::string> named{"aiAudio", "transitions", "text"};
    return named.count(panelId) ? panelId : "gauges";
}

std::string StudioShell::rightPanelKind(const std::string& panelId) {
    static const std::set<std::string> named{"export", "overlay", "audio", "record", "insta360", "transition"};
    return named.count(panelId) ? panelId : "account";
}

double StudioShell::availableHeight() const {
    return height() > 0 ? height() : kUnboundedAvailableHeight;
}

void StudioShell::setTimelineHeight(double wanted, double availableHeight) {
    const double clamped = std::min(std::max(wanted, kMinTimelineHeight), maxTimelineHeight(availableHeight));
    if (std::abs(clamped - timelineHeight_) < 0.5) {
        return;
    }
    timelineHeight_ = clamped;
    layoutTimeline();
}

// Every layout pass shows the stored height within the allowed range and, when that differs,
// stores the shown height after the frame.
void StudioShell::layoutTimeline() {
    const double limit = maxTimelineHeight(availableHeight());
    const double shown = std::min(std::max(timelineHeight_, kMinTimelineHeight), limit);
    timeline_->setFixedHeight(static_cast<int>(std::lround(shown)));
    if (std::abs(shown - timelineHeight_) > 0.5) {
        // What the frame shows by then: a window that was laid out small for a moment before it
        // took its size (a busy start) keeps the height the user had.
        afterFrame([this] {
            const double now = std::min(std::max(timelineHeight_, kMinTimelineHeight), maxTimelineHeight(availableHeight()));
            timelineHeight_ = now;
        });
    }
}

void StudioShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTimeline();
}

void StudioShell::afterFrame(std::function<void()> task) {
    services_.afterThisFrame(this, [this, task = std::move(task)] {
        if (isVisible()) {
            task();
        }
    });
}

QWidget* StudioShell::buildScreen(const ScreenFactory& factory, QWidget* parent) {
    QWidget* screen = factory ? factory(parent) : nullptr;
    return screen ? screen : emptyBox(parent);
}

void StudioShell::onStudioChanged() {
    const std::optional<std::string> leftId = services_.studio ? services_.studio->leftPanelId() : std::nullopt;
    const std::optional<std::string> rightId = services_.studio ? services_.studio->rightPanelId() : std::nullopt;

    const std::optional<std::string> leftKind = leftId ? std::optional(leftPaneKind(*leftId)) : std::nullopt;
    if (leftKind != shownLeftKind_) {
        shownLeftKind_ = leftKind;
        leftPane_ = leftKind ? paneOfKind(*leftKind, screens_.leftPanes, keptLeftPanes_, leftSlot_) : nullptr;
        leftSlot_->setContent(leftPane_);
    }
    leftSlot_->slideOpen(leftKind.has_value());

    const std::optional<std::string> rightKind = rightId ? std::optional(rightPanelKind(*rightId)) : std::nullopt;
    if (rightKind != shownRightKind_) {
        shownRightKind_ = rightKind;
        rightPanel_ = rightKind ? paneOfKind(*rightKind, screens_.rightPanels, keptRightPanels_, rightSlot_) : nullptr;
        rightSlot_->setContent(rightPanel_);
    }
    rightSlot_->slideOpen(rightKind.has_value());

    if (fullScreen_) {
        return;
    }
    const bool leftOpen = leftId.has_value();
    const bool rightOpen = rightId.has_value();
    if (lastLeftPanelOpen_ != leftOpen || lastRightPanelOpen_ != rightOpen) {
        lastLeftPanelOpen_ = leftOpen;
        lastRightPanelOpen_ = rightOpen;
        afterFrame([this, leftOpen, rightOpen] { applyWindowMinimumSize(leftOpen, rightOpen); });
    }
}

void StudioShell::applyWindowMinimumSize(bool leftOpen, bool rightOpen) {
    auto* window = services_.windowManager;
    if (!window) {
        return;
    }
    double minimumWidth = minimumWindowWidth(leftOpen, rightOpen);
    // The window grows for its side panes only where the grown window still fits on its screen:
    // growing past the screen's edge cut off the right panel's close button and its actions, and
    // a minimum wider than the screen kept the window from ever coming back. Where there is no
    // room, the window keeps its width and the side panes take less (PaneSlot).
    if (const double room = window->widthToScreenEdge(); room > 0 && minimumWidth > room) {
        minimumWidth = std::min(minimumWidth, std::max(window->size().width(), 640.0));
    }
    try {
        window->setMinimumSize(QSizeF(minimumWidth, 640));
        const QSizeF current = window->size();
        if (current.width() < minimumWidth - 0.5) {
            window->setSize(QSizeF(minimumWidth, std::max(current.height(), 640.0)));
        }
    } catch (...) {
        // The layout does not depend on the window's size.
    }
}

void StudioShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_) {
        return;
    }
    shownOnce_ = true;
    if (services_.windowManager) {
        services_.windowManager->addListener(this);
        listening_ = true;
        services_.windowManager->setPreventClose(true);
    }
    syncFullScreenState();
}

void StudioShell::syncFullScreenState() {
    if (services_.windowManager && isVisible()) {
        setFullScreen(services_.windowManager->isFullScreen());
    }
}

void StudioShell::onWindowEnterFullScreen() {
    if (isVisible()) {
        setFullScreen(true);
    }
}

void StudioShell::onWindowLeaveFullScreen() {
    if (isVisible()) {
        setFullScreen(false);
    }
}

// The one workspace widget moves between the two layouts, so its state survives the switch.
void StudioShell::setFullScreen(bool fullScreen) {
    if (fullScreen == fullScreen_) {
        return;
    }
    fullScreen_ = fullScreen;
    if (fullScreen_) {
        row_->removeWidget(workspace_);
        workspace_->setParent(fullScreenPage_);
        fullScreenPage_->layout()->addWidget(workspace_);
        pages_->setCurrentWidget(fullScreenPage_);
    } else {
        fullScreenPage_->layout()->removeWidget(workspace_);
        workspace_->setParent(normalPage_);
        row_->insertWidget(row_->indexOf(rightSlot_), workspace_, 1);
        pages_->setCurrentWidget(normalPage_);
        onStudioChanged();
    }
    workspace_->show();
}

// Closing: the pending autosave first, then the queued saves (at most 10 s each), then every
// child process is shut down, and only then is the window destroyed.
void StudioShell::onWindowClose() {
    if (closing_) {
        return;
    }
    closing_ = true;
    // A title typed a moment ago reaches the project before the save that closing waits for.
    commitPendingEdits(this);
    closeStepWithin(callIgnoringFailure(beforeClose_), kCloseSaveWaitMs, this, [this] {
        const std::optional<QString> unsaved = unsavedCheck_ ? unsavedCheck_() : std::nullopt;
        if (!unsaved) {
            closeAfterSaves();
            return;
        }
        askToCloseUnsaved(*unsaved, [this](bool close) {
            if (close) {
                closeAfterSaves();
            } else {
                closing_ = false;
            }
        });
    });
}

void StudioShell::closeAfterSaves() {
    ProjectLibraryState* library = services_.existingProjectLibrary ? services_.existingProjectLibrary() : nullptr;
    if (!library) {
        finishClose();
        return;
    }
    closeStepWithin(library->flushQueuedSaves(), kCloseSaveWaitMs, this, [this] { finishClose(); });
}

// Enter and Escape keep the window: only a deliberate click lets the unsaved changes go.
void StudioShell::askToCloseUnsaved(const QString& reason, std::function<void(bool)> answer) {
    auto* question = new QMessageBox(this);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setObjectName(QStringLiteral("unsavedCloseDialog"));
    question->setWindowTitle(QStringLiteral("Close without saving?"));
    question->setTextFormat(Qt::PlainText);
    question->setText(
        unsavedProjectQuestion(reason, QStringLiteral("Closing the window will lose its unsaved changes.")));
    QPushButton* cancel = question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* close = question->addButton(QStringLiteral("Close Anyway"), QMessageBox::DestructiveRole);
    close->setAutoDefault(false);
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    connect(question, &QDialog::finished, this,
            [question, close, answer = std::move(answer)](int) { answer(question->clickedButton() == close); });
    question->open();
}

void StudioShell::finishClose() {
    const auto destroyWindow = [this] {
        if (services_.windowManager) {
            services_.windowManager->destroy();
        }
        emit closeFinished();
    };
    if (!services_.subprocesses) {
        destroyWindow();
        return;
    }
    const std::function<QFuture<void>()> action = isVisible() ? services_.cancelExport : nullptr;
    whenFutureEnds<void>(shutdownSubprocesses(*services_.subprocesses, action), this,
                         [destroyWindow](QFuture<void>) { destroyWindow(); });
}

}  // namespace orvelle
