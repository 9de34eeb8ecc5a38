#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace orvelle {

class ProjectState;
class SnackbarHost;
class StudioState;
class TimelinePanelState;
class TimelineToolbar;
class TimelineTrackView;

// The timeline panel: the toolbar row over the timeline body, or over a hint while the timeline
// is empty. Ripple notices go to the studio's snack bar when there is one. A press anywhere on the
// panel gives it the keyboard focus; its controls never take it themselves.
class TimelinePanel : public QWidget {
    Q_OBJECT

public:
    // The `snackbar` is asked for at each notice: the shell may make it after the panel.
    using SnackbarLookup = std::function<SnackbarHost*()>;

    // A panel with a state of its own, as the studio places it. "Record audio" opens the studio's
    // record panel when a `studio` is given.
    TimelinePanel(ProjectState& project, StudioState* studio, SnackbarLookup snackbar, QWidget* parent = nullptr);
    // A panel over a state that outlives it.
    TimelinePanel(ProjectState& project, TimelinePanelState& panel, StudioState* studio = nullptr,
                  SnackbarLookup snackbar = {}, QWidget* parent = nullptr);
    ~TimelinePanel() override;

    TimelinePanelState& state() const { return panel_; }
    TimelineToolbar* toolbar() const { return toolbar_; }
    TimelineTrackView* trackView() const { return trackView_; }
    QLabel* emptyHint() const { return emptyHint_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TimelinePanel(ProjectState& project, std::unique_ptr<TimelinePanelState> owned, StudioState* studio,
                  SnackbarLookup snackbar, QWidget* parent);
    void showBodyOrHint();
    void showRippleNotice(const QString& text);
    void showTransitionTooShort();

    ProjectState& project_;
    TimelinePanelState& panel_;
    std::unique_ptr<TimelinePanelState> ownedState_;
    SnackbarLookup snackbar_;
    TimelineToolbar* toolbar_ = nullptr;
    TimelineTrackView* trackView_ = nullptr;
    QLabel* emptyHint_ = nullptr;
};

}  // namespace orvelle
