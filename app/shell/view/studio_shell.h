#pragma once

#include <QFuture>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "channels/window_manager.h"
#include "util/model/after_this_frame.h"

class QStackedLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace orvelle {

class AppMenuState;
class IconRail;
class ProjectLibraryState;
class SnackbarHost;
class StudioState;
class SubprocessRegistry;
class TimelineDivider;

// Builds one screen of the studio into `parent`.
using ScreenFactory = std::function<QWidget*(QWidget* parent)>;

// The screens the shell places, by id. Screens that are not built yet have no factory: their
// place shows an empty box of the page colour. Every pane and panel is built once per window, at
// its first opening, and kept, hidden, while closed: an opening only shows it, as the person left
// it. Each follows its models while closed (or catches up when it shows again), and a pane whose
// opening starts afresh does so itself, when it is shown.
struct StudioScreens {
    ScreenFactory workspace;
    ScreenFactory timeline;
    std::map<std::string, ScreenFactory> leftPanes;    // by leftPaneKind
    // The left panes built ahead, one per turn after the window's first frame (or at their first
    // opening, if that comes first), so that even their first opening only shows them.
    std::set<std::string> builtAheadLeftPanes;
    std::map<std::string, ScreenFactory> rightPanels;  // by rightPanelKind
    // The right panels built ahead the same way.
    std::set<std::string> builtAheadRightPanels;
};

// What the shell works with; all outlive it.
struct StudioShellServices {
    StudioState* studio = nullptr;
    AppMenuState* menu = nullptr;
    SubprocessRegistry* subprocesses = nullptr;
    channels::WindowManager* windowManager = nullptr;  // none: no window calls
    AfterThisFrame afterThisFrame;                     // empty: the real zero-delay timer
    // The project library when it exists; the close path waits for its queued saves.
    std::function<ProjectLibraryState*()> existingProjectLibrary;
    // Asks a running export to cancel when the window closes; empty while no export controller
    // exists.
    std::function<QFuture<void>()> cancelExport;
};

// The studio's home screen: menu strip on top; icon rail, sliding left pane, workspace and
// sliding right panel in a row; the timeline divider and the timeline below. In full screen only
// the workspace shows (the same widget, moved between the two layouts). It keeps the window's
// minimum size in step with the open panes and owns the window's close path. UI thread only.
class StudioShell : public QWidget, public channels::WindowListener {
    Q_OBJECT

public:
    static constexpr double kLeftPaneWidth = 320;
    static constexpr double kRightPanelWidth = 340;
    static constexpr int kSlideMs = 220;
    static constexpr double kMinTimelineHeight = 220;
    static constexpr double kDefaultTimelineHeight = 260;
    static constexpr double kUnboundedAvailableHeight = 900;
    static constexpr int kCloseSaveWaitMs = 10000;

    StudioShell(StudioShellServices services, StudioScreens screens, QWidget* parent = nullptr);
    ~StudioShell() override;

    // The largest timeline height for an available height.
    static double maxTimelineHeight(double availableHeight);
    // The minimum window width for the open panes.
    static double minimumWindowWidth(bool leftOpen, bool rightOpen);
    // The left pane shown for a panel id: "aiAudio", "transitions", "text", else "gauges".
    static std::string leftPaneKind(const std::string& panelId);
    // The right panel shown for a panel id: one of the six named ones, else "account".
    static std::string rightPanelKind(const std::string& panelId);

    double timelineHeight() const { return timelineHeight_; }
    // Clamps `wanted` to [220, maxTimelineHeight(availableHeight)] and stores it when it differs
    // by at least 0.5.
    void setTimelineHeight(double wanted, double availableHeight);
    double availableHeight() const;

    bool fullScreen() const { return fullScreen_; }

    // Run first when the window is closed, before anything is shut down: the workspace's
    // pending autosave. Its failure is ignored, and the close goes on after 10 s without it.
    void setBeforeCloseHook(std::function<QFuture<void>()> hook) { beforeClose_ = std::move(hook); }
    // Asked once the before-close hook has run: why the open project is still not on disk, or
    // none. With a reason the user is asked first, and "Cancel" keeps the window open.
    void setUnsavedProjectCheck(std::function<std::optional<QString>()> check) { unsavedCheck_ = std::move(check); }

    void syncFullScreenState();
    void applyWindowMinimumSize(bool leftOpen, bool rightOpen);

    // The widgets the layouts hold (for the screens that follow and for tests).
    QWidget* workspace() const { return workspace_; }
    QWidget* timeline() const { return timeline_; }
    QWidget* leftPaneSlot() const;
    QWidget* rightPanelSlot() const;
    QWidget* leftPane() const { return leftPane_; }
    QWidget* rightPanel() const { return rightPanel_; }
    std::optional<std::string> shownLeftPaneKind() const { return shownLeftKind_; }
    std::optional<std::string> shownRightPanelKind() const { return shownRightKind_; }
    IconRail* iconRail() const { return rail_; }
    TimelineDivider* divider() const { return divider_; }
    // The studio's one snack bar, over the bottom of the shell.
    SnackbarHost* snackbar() const { return snackbar_; }
    bool isClosing() const { return closing_; }

    // channels::WindowListener
    void onWindowEnterFullScreen() override;
    void onWindowLeaveFullScreen() override;
    void onWindowClose() override;

signals:
    // The close path finished and asked the window manager to destroy the window.
    void closeFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class PaneSlot;

    void afterFrame(std::function<void()> task);
    void setFullScreen(bool fullScreen);
    void onStudioChanged();
    void buildNextPaneAhead();
    // Builds the first of `aheadKinds` not built yet into `slot`, hidden; false when every one
    // is built.
    bool buildOnePaneAhead(const std::set<std::string>& aheadKinds,
                           const std::map<std::string, ScreenFactory>& factories,
                           std::map<std::string, QPointer<QWidget>>& kept, QWidget* slot);
    // The one pane of `kind` for `slot`, built now if it is not yet.
    QWidget* paneOfKind(const std::string& kind, const std::map<std::string, ScreenFactory>& factories,
                        std::map<std::string, QPointer<QWidget>>& kept, QWidget* slot);
    void layoutTimeline();
    QWidget* buildScreen(const ScreenFactory& factory, QWidget* parent);
    // The close after the before-close hook: the queued saves, then finishClose().
    void closeAfterSaves();
    // "Close without saving?" over a project whose save failed; `answer` is true for closing.
    void askToCloseUnsaved(const QString& reason, std::function<void(bool)> answer);
    void finishClose();

    StudioShellServices services_;
    StudioScreens screens_;
    bool fullScreen_ = false;
    double timelineHeight_ = kDefaultTimelineHeight;
    std::optional<bool> lastLeftPanelOpen_;
    std::optional<bool> lastRightPanelOpen_;
    std::optional<std::string> shownLeftKind_;
    std::optional<std::string> shownRightKind_;
    bool shownOnce_ = false;
    bool closing_ = false;
    bool listening_ = false;
    std::function<QFuture<void>()> beforeClose_;
    std::function<std::optional<QString>()> unsavedCheck_;

    QStackedLayout* pages_ = nullptr;
    QWidget* normalPage_ = nullptr;
    QWidget* fullScreenPage_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    IconRail* rail_ = nullptr;
    PaneSlot* leftSlot_ = nullptr;
    PaneSlot* rightSlot_ = nullptr;
    QWidget* leftPane_ = nullptr;
    // Every left pane built so far, by kind; the one open is `leftPane_`.
    std::map<std::string, QPointer<QWidget>> keptLeftPanes_;
    // Likewise the right panels; the one open is `rightPanel_`.
    std::map<std::string, QPointer<QWidget>> keptRightPanels_;
    QWidget* rightPanel_ = nullptr;
    QWidget* workspace_ = nullptr;
    TimelineDivider* divider_ = nullptr;
    QWidget* timeline_ = nullptr;
    SnackbarHost* snackbar_ = nullptr;
};

}  // namespace orvelle
