#pragma once

#include <QWidget>

class QLabel;

namespace orvelle {

class ProjectState;
class TimelinePanelState;
class TimelineToolbar;
class TimelineTrackView;

// The timeline panel: the toolbar row over the timeline body, or over a hint while the timeline
// is empty.
class TimelinePanel : public QWidget {
    Q_OBJECT

public:
    TimelinePanel(ProjectState& project, TimelinePanelState& panel, QWidget* parent = nullptr);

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
