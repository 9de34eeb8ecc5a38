/*
 * Puts together the sliders, preset chips and keyframe row for one 360 clip and ties them to two
 * stores: view edits go to the project, calibration edits to the studio. Data flows down through
 * refresh(), which derives a fresh set of values and pushes them into every row. It flows up
 * through editView() and editCalibration(), which start from the current record, change one field
 * and hand the result to the store. Neither edit method touches a widget, so the new values appear
 * only when refresh() runs again. Rows, enums and range tables are matched purely by index.
 */
#include "editors/view/insta360_reframe_controls.h"

#include <QVBoxLayout>

#include <cmath>

#include "editors/model/reframe_control_texts.h"
#include "editors/view/editor_controls.h"
#include "editors/view/flow_layout.h"
#include "editors/view/reframe_keyframe_row.h"
#include "editors/view/reframe_slider_row.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline/model/clip_viewport.h"
#include "timeline/model/reframe_viewport_presets.h"

namespace orvelle {

namespace {

// What the 360 controls show and edit, derived afresh from the project on every use.
struct Insta360ControlsValues {
    VideoClip::Ptr clip;
    std::size_t keyframeCount = 0;
    ReframeKeyframe::Ptr highlighted;
    // The time a view edit writes at: the highlighted keyframe's, or the playhead's on a clip
    // without keyframes (the first move starts a keyframe there).
    std::optional<double> editTimeMs;
    SphericalViewport baseView;
};

// Resolves the clip, then picks one of three cases. On a highlighted keyframe, time and view are
// that keyframe's own. On a clip without keyframes, the time is the playhead's. With keyframes but
// none highlighted, editTimeMs stays empty and only the view at the playhead is filled in.
Insta360ControlsValues insta360ControlsValues(const ProjectState& project, const VideoClip::Ptr& given) {
    Insta360ControlsValues values;
    // The caller's record may be older than the project's, so the id is looked up first. The given
    // record is the fallback when the project no longer has the clip, which keeps values.clip
    // non-null as long as `given` is.
    const VideoClip::Ptr current = project.videoClipById(given->clipId);
    values.clip = current ? current : given;
    const VideoClip& clip = *values.clip;
    values.keyframeCount = clip.insta360 ? clip.insta360->keyframes->size() : 0;
    values.highlighted = project.reframeKeyframeAtPlayhead(clip);
    // Not clamped to the clip: the panel follows the preview playhead, which may lie elsewhere.
    const double playheadSourceMs = clip.sourceInMs + (project.playheadMs() - clip.timelineStartMs);
    if (values.highlighted) {
        values.editTimeMs = values.highlighted->sourceTimeMs;
        values.baseView = values.highlighted->viewport;
    } else {
        if (values.keyframeCount == 0) {
            // With sourceInMs 2000, timelineStartMs 5000 and the playhead at 6500, the edit time
            // is 2000 + 1500 = 3500 ms in the source.
            values.editTimeMs = playheadSourceMs;
        }
        values.baseView = clipViewportAtSourceMs(clip, playheadSourceMs);
    }
    return values;
}

struct ReframeRowRange {
    const char* label;
    double min;
    double max;
};

// The order must match ViewField, the viewRows_ accessors and viewValues in refresh(). The
// constructor casts the row index straight to the enum, so a swapped entry would make a slider
// edit another field.
constexpr ReframeRowRange kViewRowRanges[] = {
    {"Yaw", -180, 180}, {"Pitch", -90, 90}, {"Roll", -180, 180}, {"FOV", 30, 170}};
// The same index rule holds here for CalibrationField and for blendRow(), radiusRow(), lensRow()
// and rearRow().
constexpr ReframeRowRange kCalibrationRowRanges[] = {
    {"Blend", 0, 0.3}, {"Radius", 0.43, 0.56}, {"Lens", 92, 114}, {"Rear", -180, 180}};

}  // namespace

// `clip` must not be null, since its id is read while the rows are built. The project and studio
// are held through QPointers, which turn null when those objects are destroyed; the handlers and
// refresh() test them for that reason.
Insta360ReframeControls::Insta360ReframeControls(ProjectState& project, StudioState& studio, VideoClip::Ptr clip,
                                                 std::function<SnackbarHost*()> snackbar, QWidget* parent)
    : QWidget(parent),
      project_(&project),
      studio_(&studio),
      clip_(std::move(clip)),
      snackbar_(std::move(snackbar)),
      drag_(project) {
    setObjectName(QStringLiteral("insta360-reframe-controls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The id comes from clip_ because the parameter `clip` was moved from in the initializer list
    // and is empty by now.
    viewHeader_ = reframeViewHeader(project, clip_->clipId, snackbar_, this);
    column->addWidget(viewHeader_);

    hint_ = editorNote(QString(), this);
    hint_->setObjectName(QStringLiteral("reframe-hint"));
    column->addWidget(hint_);

    auto* chips = new QWidget(this);
    auto* chipFlow = new FlowLayout(chips);
    // Chips are appended in the order of reframeViewportPresets(), and refresh() relies on that to
    // pair chip and preset by index.
    for (const ReframeViewportPreset& preset : reframeViewportPresets()) {
        auto* chip =
            new ChoiceChip(QString::fromUtf8(preset.label.data(), static_cast<qsizetype>(preset.label.size())), chips);
        // The handler captures its own string, so it does not depend on the preset entry when the
        // click comes.
        const std::string presetId(preset.id);
        chip->setObjectName(QStringLiteral("reframe-preset-") + QString::fromStdString(presetId));
        connect(chip, &ChoiceChip::clicked, this, [this, presetId] {
            if (project_) project_->applyReframeViewportPreset(clipId(), presetId);
        });
        chipFlow->addWidget(chip);
        presetChips_.push_back(chip);
    }
    column->addWidget(chips);

    for (int index = 0; index < 4; ++index) {
        const ReframeRowRange& range = kViewRowRanges[index];
        auto* row = new ReframeSliderRow(QString::fromLatin1(range.label), range.min, range.max, this);
        const auto field = static_cast<ViewField>(index);
        connect(row, &ReframeSliderRow::valueEdited, this, [this, field](double value) { editView(field, value); });
        // Begin and end bracket the valueEdited signals of one drag, so its many steps form one
        // transaction. Only the view rows need this, as the calibration rows below write to the
        // studio and not to the project.
        connect(row, &ReframeSliderRow::dragStarted, this, [this] { drag_.begin(); });
        connect(row, &ReframeSliderRow::dragEnded, this, [this] { drag_.end(); });
        column->addWidget(row);
        viewRows_[index] = row;
    }

    column->addWidget(editorDivider(this));

    calibrationHeader_ = new ReframeSectionHeader(QStringLiteral("Preview calibration"),
                                                  QStringLiteral("reframe-reset-calibration"), this);
    calibrationHeader_->resetButton()->setToolTip(QStringLiteral("Reset preview calibration"));
    calibrationHeader_->resetButton()->setAccessibleName(QStringLiteral("Reset preview calibration"));
    connect(calibrationHeader_->resetButton(), &QToolButton::clicked, this, [this] {
        if (studio_) studio_->resetInsta360RealtimeCalibration();
    });
    column->addWidget(calibrationHeader_);
    for (int index = 0; index < 4; ++index) {
        const ReframeRowRange& range = kCalibrationRowRanges[index];
        auto* row = new ReframeSliderRow(QString::fromLatin1(range.label), range.min, range.max, this);
        // Index 0 becomes blend and index 3 rear, in step with the table and the accessors.
        const auto field = static_cast<CalibrationField>(index);
        connect(row, &ReframeSliderRow::valueEdited, this,
                [this, field](double value) { editCalibration(field, value); });
        column->addWidget(row);
        calibrationRows_[index] = row;
    }

    keyframeRow_ = new ReframeKeyframeRow(project, clip_->clipId, snackbar_,
                                          {QStringLiteral("Lock position — hold this view, then cut"),
                                           QStringLiteral("Unlock position (resume gliding)")},
                                          this);
    column->addWidget(keyframeRow_);
    // Comes last because refresh() writes to every control made above, and until then the sliders
    // have been given no stored value.
    refresh();
}

// Does nothing once either store is gone, leaving the last values on display. Otherwise it can run
// at any time, even during a drag, since it updates the existing widgets and replaces none.
void Insta360ReframeControls::refresh() {
    if (!project_ || !studio_) {
        return;
    }
    const Insta360ControlsValues values = insta360ControlsValues(*project_, clip_);
    const bool highlighted = values.highlighted != nullptr;
    const QString resetTip =
        highlighted ? QStringLiteral("Reset highlighted keyframe view") : QStringLiteral("Reset static view");
    viewHeader_->resetButton()->setToolTip(resetTip);
    viewHeader_->resetButton()->setAccessibleName(resetTip);
    // The hint gets the keyframe's time counted from the clip's in-point: a keyframe at source
    // time 3500 in a clip that starts at 2000 is passed as 1500.
    hint_->setText(insta360ReframeHintText(
        values.keyframeCount,
        highlighted ? std::optional(values.highlighted->sourceTimeMs - values.clip->sourceInMs) : std::nullopt));
    // The check mark follows the preset id stored in the view, not the field-of-view number. A
    // slider edit stores the id "linear", so the mark then moves to whichever chip carries that
    // id.
    for (std::size_t index = 0; index < presetChips_.size(); ++index) {
        presetChips_[index]->setChecked(reframeViewportPresets()[index].id == values.baseView.fovPresetId);
    }
    const SphericalViewport& view = values.baseView;
    const double viewValues[] = {view.yawDeg, view.pitchDeg, view.rollDeg, view.fovDeg};
    for (int index = 0; index < 4; ++index) {
        viewRows_[index]->setStoredValue(viewValues[index], reframeValueText(viewValues[index]));
    }
    const NativeSphericalPreviewCalibration& calibration = studio_->previewCalibration();
    blendRow()->setStoredValue(calibration.seamBlendWidth, reframeValueText(calibration.seamBlendWidth, 2));
    radiusRow()->setStoredValue(calibration.radiusScale, reframeValueText(calibration.radiusScale, 3));
    lensRow()->setStoredValue(calibration.maxThetaDeg, reframeValueText(calibration.maxThetaDeg));
    rearRow()->setStoredValue(calibration.backRotationDeg, reframeValueText(calibration.backRotationDeg));
    // Unlike the hint, the keyframe row receives the keyframe's absolute source time, without
    // subtracting the in-point.
    keyframeRow_->showKeyframes(values.keyframeCount,
                                highlighted ? std::optional(HighlightedReframeKeyframe{values.highlighted->sourceTimeMs,
                                                                                       values.highlighted->lockAfter})
                                            : std::nullopt);
}

// Ignores non-finite values and clips that have left the project. The second test is needed
// because insta360ControlsValues() would otherwise fall back to the held record and the edit would
// go on for a missing clip.
void Insta360ReframeControls::editView(ViewField field, double value) {
    if (!project_ || !std::isfinite(value) || !project_->videoClipById(clipId())) {
        return;
    }
    const Insta360ControlsValues values = insta360ControlsValues(*project_, clip_);
    // Each slider edit, yaw as much as FOV, also replaces the view's preset id.
    SphericalViewport::Changes changes{.fovPresetId = std::string("linear")};
    switch (field) {
        case ViewField::yaw:
            changes.yawDeg = value;
            break;
        case ViewField::pitch:
            changes.pitchDeg = value;
            break;
        case ViewField::roll:
            changes.rollDeg = value;
            break;
        case ViewField::fov:
            changes.fovDeg = value;
            break;
    }
    // The fields not named in `changes` keep the values of the base view: turning yaw to 30 on a
    // view with pitch 10 writes yaw 30 and pitch 10. An empty editTimeMs is passed on as it is
    // when the clip has keyframes but none is highlighted.
    project_->upsertReframeViewport(clipId(), values.baseView.copyWith(changes), values.editTimeMs);
}

// Drops non-finite input, then changes one field on a copy of the studio's current calibration, so
// the other three settings carry over. No clip is looked up, because the calibration is held by
// the studio and not by a clip.
void Insta360ReframeControls::editCalibration(CalibrationField field, double value) {
    if (!studio_ || !std::isfinite(value)) {
        return;
    }
    NativeSphericalPreviewCalibration::Changes changes;
    switch (field) {
        case CalibrationField::blend:
            changes.seamBlendWidth = value;
            break;
        case CalibrationField::radius:
            changes.radiusScale = value;
            break;
        case CalibrationField::lens:
            changes.maxThetaDeg = value;
            break;
        case CalibrationField::rear:
            changes.backRotationDeg = value;
            break;
    }
    studio_->clampNativeCalibration(studio_->previewCalibration().copyWith(changes));
}

}  // namespace orvelle
