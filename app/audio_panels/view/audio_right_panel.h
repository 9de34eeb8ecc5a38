#pragma once

#include <QWidget>

namespace orvelle {

class AudioClipInspector;
class AudioTrackInspector;
class NoAudioSelection;
class PanelHeader;
class ProjectState;
class StudioState;

// The studio's right panel "audio": the header "Audio" whose close closes the right panel, then
// the clip inspector when the selected audio clip is on the timeline, else the track inspector
// when the selected audio track is, else the hint. Both inspectors are made once and shown in
// turn, so a notification never replaces the control under the pointer; a name typed in one is
// submitted for its own clip or track before it shows another or the panel closes. UI thread.
class AudioRightPanel : public QWidget {
    Q_OBJECT

public:
    AudioRightPanel(StudioState& studio, ProjectState& project, QWidget* parent = nullptr);
    ~AudioRightPanel() override;

    PanelHeader* header() const { return header_; }
    AudioClipInspector* clipInspector() const { return clip_; }
    AudioTrackInspector* trackInspector() const { return track_; }
    NoAudioSelection* hint() const { return hint_; }

protected:
    // Closed, the panel skips its rebuilds and catches up here.
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildOnce();

    StudioState& studio_;
    ProjectState& project_;
    PanelHeader* header_;
    AudioClipInspector* clip_;
    AudioTrackInspector* track_;
    NoAudioSelection* hint_;
    // A name submitted while the panel rebuilds notifies again: that rebuild runs after this one.
    bool rebuilding_ = false;
    bool rebuildAgain_ = false;
};

}  // namespace orvelle
