#pragma once

#include <QWidget>

#include <functional>

namespace orvelle {

class AudioRecordingSection;
class PanelHeader;
class ProjectState;
class RecordingActionBar;
class RecordingController;
class SnackbarHost;
class StudioState;

// The studio's right panel for voice-overs ("record"): the header "Record" whose close closes
// the right panel, the take's action bar, a divider, and the recording settings in a scrolling
// area below. It keeps no recording state of its own. UI thread.
class RecordRightPanel : public QWidget {
    Q_OBJECT

public:
    RecordRightPanel(StudioState& studio, RecordingController& controller, ProjectState& project,
                     std::function<SnackbarHost*()> snackbar, QWidget* parent = nullptr);

    PanelHeader* header() const { return header_; }
    RecordingActionBar* actionBar() const { return actionBar_; }
    AudioRecordingSection* section() const { return section_; }

private:
    PanelHeader* header_;
    RecordingActionBar* actionBar_;
    AudioRecordingSection* section_;
};

}  // namespace orvelle
