/*
 * Keeps the audio panel in step with the selection, which it reads afresh from ProjectState on
 * each pass instead of storing it. The constructor builds both inspectors and the hint once and
 * routes the change signals of the two states into rebuild, which handles re-entry and leaves the
 * choice of what to show to rebuildOnce. An inspector that is not to be shown first hands its
 * typed name to the project.
 */
#include "audio_panels/view/audio_right_panel.h"

#include <QVBoxLayout>

#include "audio_panels/view/audio_clip_editor.h"
#include "audio_panels/view/audio_track_editor.h"
#include "audio_panels/view/no_audio_selection.h"
#include "editors/view/editor_controls.h"
#include "editors/view/identity_text_field.h"
#include "editors/view/panel_layout.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "theme/view/panel_header.h"

namespace orvelle {

AudioRightPanel::AudioRightPanel(StudioState& studio, ProjectState& project, QWidget* parent)
    : QWidget(parent), studio_(studio), project_(project) {
    setObjectName(QStringLiteral("audio-right-panel"));
    header_ = new PanelHeader(QStringLiteral("Audio"), [&studio] { studio.closeRightPanel(); }, {}, this);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    clip_ = new AudioClipInspector(project, body);
    track_ = new AudioTrackInspector(project, body);
    hint_ = new NoAudioSelection(body);
    column->addWidget(clip_);
    column->addWidget(track_);
    column->addWidget(hint_, 1);
    layOutPanel(this, header_, body);
    connect(&studio, &StudioState::changed, this, &AudioRightPanel::rebuild);
    connect(&project, &ProjectState::changed, this, &AudioRightPanel::rebuild);
    rebuild();
}

// The child widgets are deleted later, in the QWidget destructor, when this object is no longer an
// AudioRightPanel. Cutting the connections here keeps a late notification from reaching rebuild
// then.
AudioRightPanel::~AudioRightPanel() {
    disconnect(&project_, nullptr, this, nullptr);
    disconnect(&studio_, nullptr, this, nullptr);
}

void AudioRightPanel::showEvent(QShowEvent* event) {
    rebuild();
    QWidget::showEvent(event);
}

void AudioRightPanel::rebuild() {
    if (hiddenAside(*this)) {
        return;
    }
    if (rebuilding_) {
        rebuildAgain_ = true;
        return;
    }
    rebuilding_ = true;
    do {
        // Cleared before the pass, so a request made during it survives and brings one more;
        // several requests in one pass still cost a single repeat.
        rebuildAgain_ = false;
        rebuildOnce();
    } while (rebuildAgain_);
    rebuilding_ = false;
}

void AudioRightPanel::rebuildOnce() {
    const std::optional<std::string>& clipId = project_.selectedAudioClipId();
    const std::optional<std::string>& trackId = project_.selectedAudioTrackId();
    const AudioClip::Ptr clip = clipId ? project_.audioClipById(*clipId) : nullptr;
    // The track is looked up only when no clip was found, so at most one of the two is set and
    // exactly one body is visible below.
    const AudioTrack::Ptr track = !clip && trackId ? project_.audioTrackById(*trackId) : nullptr;
    if (clip) {
        clip_->showClip(clip);
    } else {
        // Whatever was typed in the hidden inspector belongs to the clip it was typed for.
        clip_->nameField()->submitTyped();
    }
    if (track) {
        track_->showTrack(track);
    } else {
        track_->nameField()->submitTyped();
    }
    clip_->setVisible(clip != nullptr);
    track_->setVisible(track != nullptr);
    hint_->setVisible(!clip && !track);
}

}  // namespace orvelle
