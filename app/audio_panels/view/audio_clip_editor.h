#pragma once

#include <QWidget>

#include <string>

#include "timeline/model/audio_clip.h"

class QLabel;
class QPushButton;

namespace orvelle {

class IdentityTextField;
class ProjectState;
class SettingSlider;
class SwitchRow;

// Edits one audio clip: its name, where its sound comes from, volume, mute, the two fades (up to
// the clip's length, at most 10 s, in 100 steps), the trimmed span of its source, a reset of the
// mix and its deletion. It shows the project's current version of the clip and keeps no copy of
// the values; every change goes straight to ProjectState. A value that is not a number shows as
// 0. Shown for another clip, it first submits a name typed for the previous one. UI thread.
class AudioClipInspector : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMaxFadeMs = 10000.0;
    static constexpr int kFadeDivisions = 100;

    AudioClipInspector(ProjectState& project, QWidget* parent = nullptr);

    void showClip(const AudioClip::Ptr& clip);
    const std::string& clipId() const { return clipId_; }

    IdentityTextField* nameField() const { return name_; }
    QLabel* sourceLabel() const { return source_; }
    SettingSlider* volumeSlider() const { return volume_; }
    SwitchRow* muteRow() const { return mute_; }
    SettingSlider* fadeInSlider() const { return fadeIn_; }
    SettingSlider* fadeOutSlider() const { return fadeOut_; }
    QLabel* trimLabel() const { return trim_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* deleteButton() const { return delete_; }

    // The fades' top: the clip's length taken into 0..10 000 ms, with 1 in place of 0.
    static double fadeMaximumMs(double durationMs);
    // "Trim: 1234 ms → 6235 ms".
    static QString trimText(double sourceStartMs, double durationMs);

protected:
    bool event(QEvent* event) override;

private:
    void showFade(SettingSlider* slider, double maximumMs, int64_t fadeMs);

    ProjectState& project_;
    std::string clipId_;
    IdentityTextField* name_;
    QLabel* source_;
    SettingSlider* volume_;
    SwitchRow* mute_;
    SettingSlider* fadeIn_;
    SettingSlider* fadeOut_;
    QLabel* trim_;
    QPushButton* reset_;
    QPushButton* delete_;
};

}  // namespace orvelle
