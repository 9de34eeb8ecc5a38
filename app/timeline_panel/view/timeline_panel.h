#pragma once

#include <QWidget>

class QLabel;

namespace orvelle {

class ProjectState;
class SnackbarHost;
class TimelinePanelState;
class TimelineToolbar;
class TimelineTrackView;

// The timeline panel: the toolbar row over the timeline body, or over a hint while the timeline
// is empty. Ripple notices go to the studio's snack bar when one is given.
class TimelinePanel : public QWidget {
    Q_OBJECT

public:
    TimelinePanel(ProjectState& project, TimelinePanelState& panel, SnackbarHost* snackbar = nullptr,
                  QWidget* parent = nullptr);

    TimelineToolbar* toolbar() const { return toolbar_; }
    TimelineTrackView* trackView() const { return trackView_; }
    QLabel* emptyHint() const { return emptyHint_; }

private:
    void showBodyOrHint();

    ProjectState& project_;
    TimelineToolbar* toolbar_ = nullptr;
    TimelineTrackView* trackView_ = nullptr;
    QLabel* emptyHint_ = nullptr;
};

}  // namespace orvelle
