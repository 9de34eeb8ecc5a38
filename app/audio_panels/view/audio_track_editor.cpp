/*
 * Binds a name field, a volume slider and a mute switch to one track of the project. showTrack
 * fills the controls from the project and records the track's id; the slider and switch callbacks
 * write back under that id. The name goes its own way: it is renamed under the identity held by
 * the field, so a late submit still reaches the track it was typed for.
 */
#include "audio_panels/view/audio_track_editor.h"

#include <QVBoxLayout>

#include <cmath>

#include "core/clamp.h"
#include "core/pending_edits.h"
#include "editors/view/editor_controls.h"
#include "editors/view/identity_text_field.h"
#include "editors/view/setting_slider.h"
#include "state/model/project_state.h"

namespace orvelle {

// Halves round away from zero: a gain of 0.125 gives 12.5 and shows as "13%", while 2.0 shows as
// "200%".
QString audioVolumeText(double volume) {
    return QString::number(std::lround(finiteOrZero(volume) * 100.0)) + QLatin1Char('%');
}

AudioTrackInspector::AudioTrackInspector(ProjectState& project, QWidget* parent) : QWidget(parent), project_(project) {
    setObjectName(QStringLiteral("audio-track-inspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(editorHeading(QStringLiteral("Track name"), this));
    name_ = new IdentityTextField(
        [this](const QString& text) {
            const QString trimmed = text.trimmed();
            if (!trimmed.isEmpty()) {
                // The id the name was typed for, which may no longer be the one shown next.
                project_.renameAudioTrack(name_->identity().toStdString(), trimmed.toStdString());
            }
        },
        this);
    name_->setObjectName(QStringLiteral("audio-track-name"));
    name_->setAccessibleName(QStringLiteral("Track name"));
    column->addWidget(name_);
    // trackId_ is read when the callback runs, not when the slider is made, so one slider serves
    // whichever track is shown.
    volume_ = new SettingSlider(0.0, 2.0, 200, [this](double volume) { project_.setAudioTrackVolume(trackId_, volume); },
                                this);
    volume_->setObjectName(QStringLiteral("audio-track-volume"));
    volume_->setCaption(QStringLiteral("Track volume"));
    volume_->setWidestValueText(audioVolumeText(kMaxAudioVolume));
    column->addWidget(volume_);
    mute_ = new SwitchRow(QStringLiteral("Mute track"), QStringLiteral("audio-track-mute"), this);
    connect(mute_->switchButton(), &SwitchButton::switchClicked, this,
            [this](bool on) { project_.setAudioTrackMuted(trackId_, on); });
    column->addWidget(mute_);
    column->addStretch(1);
}

void AudioTrackInspector::showTrack(const AudioTrack::Ptr& given) {
    const AudioTrack::Ptr current = project_.audioTrackById(given->id);
    const AudioTrack& track = current ? *current : *given;
    if (track.id != trackId_) {
        // Has to come before showValue, which gives the field the new track's identity.
        name_->submitTyped();
    }
    trackId_ = track.id;
    name_->showValue(QString::fromStdString(track.id), QString::fromStdString(track.name));
    volume_->setValue(finiteOrZero(track.volume));
    volume_->setValueText(audioVolumeText(track.volume));
    // A switch that already agrees with the track is left alone.
    if (mute_->switchButton()->isChecked() != track.muted) {
        mute_->setOn(track.muted);
    }
}

bool AudioTrackInspector::event(QEvent* event) {
    if (event->type() == commitPendingEditsEventType()) {
        name_->submitTyped();
        // Reports the event as handled; other events take the normal QWidget path.
        return true;
    }
    return QWidget::event(event);
}

}  // namespace orvelle
