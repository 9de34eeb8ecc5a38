/*
 * Builds one column of controls in the constructor and reuses it for each clip shown. Edits go out
 * through callbacks that call ProjectState with the id in clipId_; values come back when showClip
 * reads the project's version of the clip and refills the controls. clipId_ is empty until the
 * first showClip, so that call has to come before the controls can address a clip. The name field
 * differs from the rest: it can hold typed text not yet submitted, which showClip and the commit
 * event both flush.
 */
#include "audio_panels/view/audio_clip_editor.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "audio_panels/view/audio_track_editor.h"
#include "core/clamp.h"
#include "core/pending_edits.h"
#include "editors/view/editor_controls.h"
#include "editors/view/identity_text_field.h"
#include "editors/view/setting_slider.h"
#include "project/model/audio_asset.h"
#include "state/model/project_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"

namespace orvelle {

namespace {

// The same red as the button's text in its style sheet (#EF4444), so change the two together.
constexpr QRgb kDeleteRed = 0xFFEF4444;

// There is no default label: importedFile leaves the switch and shares the final return with a
// value outside the enumerators, so the function has a text for every input.
QString sourceText(AudioAssetKind kind) {
    switch (kind) {
        case AudioAssetKind::videoStream:
            return QStringLiteral("Detached from video");
        case AudioAssetKind::recording:
            return QStringLiteral("Recorded in Orvelle");
        case AudioAssetKind::generatedAi:
            return QStringLiteral("AI-generated music");
        case AudioAssetKind::importedFile:
            break;
    }
    return QStringLiteral("Imported audio");
}

QString fadeText(int64_t fadeMs) {
    return QString::number(fadeMs) + QStringLiteral(" ms");
}

}  // namespace

// NaN is replaced before the comparisons, since std::min and std::max give an order-dependent
// result for it. 25000 gives 10000, 4200 stays 4200, and -5 becomes 0 and then 1, so the slider's
// range never collapses to a single point.
double AudioClipInspector::fadeMaximumMs(double durationMs) {
    const double maximum = std::min(std::max(finiteOrZero(durationMs), 0.0), kMaxFadeMs);
    return maximum > 0.0 ? maximum : 1.0;
}

// The end is rounded from the unrounded sum: 1234.4 and 5000.3 give 6234.7, shown as 6235, where
// adding the rounded parts would give 6234. The sum is checked again because two finite doubles
// can still add up to infinity, which llround cannot represent.
QString AudioClipInspector::trimText(double sourceStartMs, double durationMs) {
    const double start = finiteOrZero(sourceStartMs);
    const double end = finiteOrZero(start + finiteOrZero(durationMs));
    return QStringLiteral("Trim: %1 ms → %2 ms").arg(std::llround(start)).arg(std::llround(end));
}

// The callbacks keep `this` and read clipId_ when they run, not when they are connected, so they
// follow whichever clip was shown last. The project is held by reference and has to outlive the
// widget.
AudioClipInspector::AudioClipInspector(ProjectState& project, QWidget* parent) : QWidget(parent), project_(project) {
    setObjectName(QStringLiteral("audio-clip-inspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(editorHeading(QStringLiteral("Clip name"), this));
    // The rename goes to the identity the field itself holds, not to clipId_, so text typed for
    // one clip stays tied to that clip.
    name_ = new IdentityTextField(
        [this](const QString& text) {
            const QString trimmed = text.trimmed();
            // A name of spaces alone is dropped and the clip keeps its old one; "  Intro " is
            // stored as "Intro".
            if (!trimmed.isEmpty()) {
                project_.renameAudioClip(name_->identity().toStdString(), trimmed.toStdString());
            }
        },
        this);
    name_->setObjectName(QStringLiteral("audio-clip-name"));
    name_->setAccessibleName(QStringLiteral("Clip name"));
    column->addWidget(name_);
    source_ = editorNote(QString(), this);
    source_->setObjectName(QStringLiteral("audio-clip-source"));
    column->addWidget(source_);
    // 200 steps over 0..2 make each step 0.01.
    volume_ = new SettingSlider(0.0, 2.0, 200, [this](double volume) { project_.setAudioClipVolume(clipId_, volume); },
                                this);
    volume_->setObjectName(QStringLiteral("audio-clip-volume"));
    volume_->setCaption(QStringLiteral("Volume"));
    volume_->setWidestValueText(audioVolumeText(kMaxAudioVolume));
    column->addWidget(volume_);
    mute_ = new SwitchRow(QStringLiteral("Mute clip"), QStringLiteral("audio-clip-mute"), this);
    connect(mute_->switchButton(), &SwitchButton::switchClicked, this,
            [this](bool on) { project_.setAudioClipMuted(clipId_, on); });
    column->addWidget(mute_);
    // The 0..1 range only holds until showFade sets the clip's own. The number of steps is fixed,
    // so their size follows the maximum: 100 ms at 10000, but 2.5 ms for a clip of 250 ms. Hence
    // the rounding to whole milliseconds, which turns 2.5 into 3.
    fadeIn_ = new SettingSlider(
        0.0, 1.0, kFadeDivisions,
        [this](double ms) { project_.setAudioClipFadeInMs(clipId_, std::round(ms)); }, this);
    fadeIn_->setObjectName(QStringLiteral("audio-clip-fade-in"));
    fadeIn_->setCaption(QStringLiteral("Fade in"));
    fadeIn_->setWidestValueText(fadeText(static_cast<int64_t>(kMaxFadeMs)));
    column->addWidget(fadeIn_);
    fadeOut_ = new SettingSlider(
        0.0, 1.0, kFadeDivisions,
        [this](double ms) { project_.setAudioClipFadeOutMs(clipId_, std::round(ms)); }, this);
    fadeOut_->setObjectName(QStringLiteral("audio-clip-fade-out"));
    fadeOut_->setCaption(QStringLiteral("Fade out"));
    fadeOut_->setWidestValueText(fadeText(static_cast<int64_t>(kMaxFadeMs)));
    column->addWidget(fadeOut_);
    trim_ = editorNote(QString(), this);
    trim_->setObjectName(QStringLiteral("audio-clip-trim"));
    column->addWidget(trim_);
    reset_ = new QPushButton(QStringLiteral("Reset audio adjustments"), this);
    reset_->setObjectName(QStringLiteral("reset-audio-adjustments"));
    reset_->setCursor(Qt::PointingHandCursor);
    reset_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #E2E8F0;"
                                         " border: 1px solid #334155; border-radius: 8px; padding: 8px 12px; }"
                                         "QPushButton:hover { border-color: #64748B; }"));
    connect(reset_, &QPushButton::clicked, this, [this] { project_.resetAudioClipMix(clipId_); });
    column->addWidget(reset_);
    delete_ = new QPushButton(theme::glyphIcon(theme::glyph::deleteGlyph, QColor::fromRgba(kDeleteRed), 18),
                              QStringLiteral("Delete clip"), this);
    delete_->setObjectName(QStringLiteral("delete-audio-clip"));
    delete_->setCursor(Qt::PointingHandCursor);
    delete_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #EF4444; border: none;"
                                          " padding: 8px 4px; text-align: left; }"));
    // The clip goes, and this inspector with it, once the panel has read the change: the click
    // handler returns first.
    connect(delete_, &QPushButton::clicked, this, [this] { project_.deleteAudioClip(clipId_); });
    column->addWidget(delete_);
    // The stretch takes the spare height, which keeps the controls together at the top.
    column->addStretch(1);
}

// The range is set first, so the value meets this clip's maximum and not the one left from the
// previous clip. The text comes from the stored fade, not from the slider's position.
void AudioClipInspector::showFade(SettingSlider* slider, double maximumMs, int64_t fadeMs) {
    slider->setRange(0.0, maximumMs);
    slider->setValue(static_cast<double>(fadeMs));
    slider->setValueText(fadeText(fadeMs));
}

// `given` must not be null and may be an older version: its id is used to fetch the project's
// current one, and `given` itself serves only when the project no longer has the clip.
void AudioClipInspector::showClip(const AudioClip::Ptr& given) {
    const AudioClip::Ptr current = project_.audioClipById(given->id);
    const AudioClip& clip = current ? *current : *given;
    // This has to happen before the id and the field's value change, or the typed name would be
    // replaced before it was submitted. Showing the same clip again submits nothing here.
    if (clip.id != clipId_) {
        name_->submitTyped();
    }
    clipId_ = clip.id;
    // A clip without a name shows an empty field; submitting that unchanged stores nothing,
    // because the callback ignores blank text.
    name_->showValue(QString::fromStdString(clip.id), QString::fromStdString(clip.name.value_or(std::string())));
    const AudioAsset::Ptr asset = project_.audioAssetById(clip.assetId);
    // Without its asset the clip's origin is unknown, so the line is hidden instead of showing the
    // previous clip's text.
    source_->setVisible(asset != nullptr);
    if (asset) {
        source_->setText(sourceText(asset->kind));
    }
    volume_->setValue(finiteOrZero(clip.volume));
    volume_->setValueText(audioVolumeText(clip.volume));
    if (mute_->switchButton()->isChecked() != clip.muted) {
        mute_->setOn(clip.muted);
    }
    const double maximum = fadeMaximumMs(clip.durationMs);
    showFade(fadeIn_, maximum, clip.fadeInMs);
    showFade(fadeOut_, maximum, clip.fadeOutMs);
    trim_->setText(trimText(clip.sourceStartMs, clip.durationMs));
}

// Sliders and the switch write to the project as they change, so the name is the one edit that can
// be pending here. Returning true marks the event as handled; other events keep QWidget's
// behaviour.
bool AudioClipInspector::event(QEvent* event) {
    if (event->type() == commitPendingEditsEventType()) {
        name_->submitTyped();
        return true;
    }
    return QWidget::event(event);
}

}  // namespace orvelle
