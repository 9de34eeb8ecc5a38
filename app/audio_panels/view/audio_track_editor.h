#pragma once

#include <QWidget>

#include <string>

#include "timeline/model/audio_track.h"

namespace orvelle {

class IdentityTextField;
class ProjectState;
class SettingSlider;
class SwitchRow;

// Edits one audio track: its name (renamed on Enter or when the edit is finished; a name that
// trims to nothing is ignored), its volume and its mute. It shows the project's current version
// of the track, falling back to the one it was given, and keeps no copy of the values: every
// slider step and switch goes straight to ProjectState. Shown for another track, it first submits
// a name typed for the previous one. UI thread.
class AudioTrackInspector : public QWidget {
    Q_OBJECT

public:
    AudioTrackInspector(ProjectState& project, QWidget* parent = nullptr);

    // Shows `track` (its current version when the project still has it).
    void showTrack(const AudioTrack::Ptr& track);
    const std::string& trackId() const { return trackId_; }

    IdentityTextField* nameField() const { return name_; }
    SettingSlider* volumeSlider() const { return volume_; }
    SwitchRow* muteRow() const { return mute_; }

protected:
    bool event(QEvent* event) override;

private:
    ProjectState& project_;
    std::string trackId_;
    IdentityTextField* name_;
    SettingSlider* volume_;
    SwitchRow* mute_;
};

// The volume as shown: the gain × 100, rounded, with "%"; a gain that is not a number shows 0.
QString audioVolumeText(double volume);

}  // namespace orvelle
