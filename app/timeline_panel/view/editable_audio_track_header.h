#pragma once

#include <QWidget>

#include <functional>

#include "timeline/model/audio_track.h"

class QLineEdit;
class QToolButton;

namespace orvelle {

class ElidedTextLabel;
class ProjectState;

// The header of one audio track: its name (a text field while renaming) and its mute button. A
// tap selects the track, clears the selected audio clip and opens the audio panel; a double tap
// starts a rename with the whole name selected. Enter or a focus loss commits the rename.
class EditableAudioTrackHeader : public QWidget {
    Q_OBJECT

public:
    // `openAudioPanel` is what a tap opens (the studio's audio panel).
    EditableAudioTrackHeader(ProjectState& project, AudioTrack::Ptr track, std::function<void()> openAudioPanel,
                             QWidget* parent = nullptr);

    bool editing() const { return editing_; }
    QLineEdit* nameField() const { return nameField_; }
    QToolButton* muteButton() const { return muteButton_; }
    // The track this header names, taken again from the project (the given one when it is gone).
    AudioTrack::Ptr track() const;
    // A trimmed, non-empty, changed name renames the track; anything else restores the shown name.
    // Editing ends at once, so the focus loss after Enter commits nothing more.
    void commitRename();
    // Another track: its name is shown and editing ends. The same track renamed elsewhere: the new
    // name is shown unless a rename is being typed.
    void updateFromTrack(const AudioTrack::Ptr& track);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setEditing(bool editing);
    void refreshMuteButton();

    ProjectState& project_;
    AudioTrack::Ptr track_;
    std::function<void()> openAudioPanel_;
    bool editing_ = false;
    ElidedTextLabel* nameLabel_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QToolButton* muteButton_ = nullptr;
};

}  // namespace orvelle
