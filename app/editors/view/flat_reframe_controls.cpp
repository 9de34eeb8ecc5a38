/*
 * Connects the crop sliders, the two frame-mode buttons and the keyframe row of one flat clip to
 * the project. Both directions start from flatControlsValues, which looks up the clip and works
 * out the viewport at the playhead: refresh writes that viewport into the rows, and editRect
 * derives a new rectangle from it and stores it in the project. Neither editRect nor the mode
 * buttons refresh the controls themselves, so the owner has to call refresh after a change. Slider
 * drags are bracketed by the drag transaction's begin and end.
 */
#include "editors/view/flat_reframe_controls.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "editors/model/flat_crop_zoom.h"
#include "editors/model/reframe_control_texts.h"
#include "editors/view/editor_controls.h"
#include "editors/view/reframe_keyframe_row.h"
#include "editors/view/reframe_slider_row.h"
#include "state/model/project_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "timeline/model/clip_reframe.h"

namespace orvelle {

namespace {

// What the flat controls show and edit, derived afresh from the project on every use.
struct FlatControlsValues {
    // The project's current clip, or the one handed in when the lookup by id finds none.
    VideoClip::Ptr clip;
    std::size_t keyframeCount = 0;
    // The keyframe at the playhead, if there is one; its viewport then takes precedence over the
    // computed one.
    std::optional<FlatReframeKeyframe> highlighted;
    FlatReframeViewport view;
};

FlatControlsValues flatControlsValues(const ProjectState& project, const VideoClip::Ptr& given) {
    FlatControlsValues values;
    const VideoClip::Ptr current = project.videoClipById(given->clipId);
    values.clip = current ? current : given;
    const VideoClip& clip = *values.clip;
    values.keyframeCount = clip.flatReframe ? clip.flatReframe->keyframes.size() : 0;
    values.highlighted = project.flatReframeKeyframeAtPlayhead(clip);
    if (values.highlighted) {
        values.view = values.highlighted->viewport;
    } else {
        // Maps the playhead from timeline to source time. With a source in-point of 2000 ms, a
        // timeline start of 5000 ms and the playhead at 6500 ms, the result is 3500 ms. It is not
        // clamped here, so a playhead before the clip gives a time below sourceInMs.
        const double playheadSourceMs = clip.sourceInMs + (project.playheadMs() - clip.timelineStartMs);
        values.view = flatReframeViewportAt(clip.framing, clip.flatReframe, playheadSourceMs);
    }
    return values;
}

QPushButton* flatFrameModeButton(char16_t glyph, const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(theme::glyphIcon(glyph, QColor(0xFFCBD5E1), 16), text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid rgba(255, 255, 255, 40); border-radius: 8px; padding: 6px 10px;"
                       " color: #E2E8F0; background: transparent; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 14); }"));
    return button;
}

}  // namespace

// The clip must not be null. The clip and snackbar parameters are moved into members before the
// body runs, so the body reads clip_ and snackbar_ instead.
FlatReframeControls::FlatReframeControls(ProjectState& project, VideoClip::Ptr clip,
                                         std::function<SnackbarHost*()> snackbar, QWidget* parent)
    : QWidget(parent), project_(&project), clip_(std::move(clip)), snackbar_(std::move(snackbar)), drag_(project) {
    setObjectName(QStringLiteral("flat-reframe-controls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    viewHeader_ = reframeViewHeader(project, clip_->clipId, snackbar_, this);
    column->addWidget(viewHeader_);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    fitSource_ = flatFrameModeButton(theme::glyph::fitScreen, QStringLiteral("Fit Source"),
                                     QStringLiteral("reframe-fit-source"), this);
    fillCanvas_ = flatFrameModeButton(theme::glyph::cropFree, QStringLiteral("Fill Canvas"),
                                      QStringLiteral("reframe-fill-canvas"), this);
    connect(fitSource_, &QPushButton::clicked, this, [this] {
        // project_ is a QPointer and turns null when the project object is destroyed, which can
        // happen while this widget still exists.
        if (!project_) return;
        // Fitting gives up the clip's reframe keyframes as well as switching the mode.
        project_->clearReframeKeyframes(clipId());
        project_->setClipFrameMode(clipId(), ClipFrameMode::fit);
    });
    connect(fillCanvas_, &QPushButton::clicked, this, [this] {
        if (!project_) return;
        // Filling switches to crop mode and then resets the view at the playhead; unlike Fit
        // Source, it does not clear the keyframes.
        project_->setClipFrameMode(clipId(), ClipFrameMode::crop);
        project_->resetReframeAtPlayhead(clipId());
    });
    modes->addWidget(fitSource_, 1);
    modes->addWidget(fillCanvas_, 1);
    column->addLayout(modes);

    // X and Y are the crop centre as a fraction of the source, zoom a factor from 1 to 12. The
    // order must match CropControl and the rows_ accessors: index 2 is "Zoom" here,
    // CropControl::zoom in the cast below and rows_[2] in zoomRow().
    const struct {
        const char* label;
        double min;
        double max;
    } ranges[] = {{"X", 0, 1}, {"Y", 0, 1}, {"Zoom", 1, 12}};
    for (int index = 0; index < 3; ++index) {
        auto* row =
            new ReframeSliderRow(QString::fromLatin1(ranges[index].label), ranges[index].min, ranges[index].max, this);
        const auto control = static_cast<CropControl>(index);
        connect(row, &ReframeSliderRow::valueEdited, this, [this, control](double value) { editRect(control, value); });
        connect(row, &ReframeSliderRow::dragStarted, this, [this] { drag_.begin(); });
        connect(row, &ReframeSliderRow::dragEnded, this, [this] { drag_.end(); });
        column->addWidget(row);
        rows_[index] = row;
    }

    column->addWidget(editorDivider(this));
    keyframeRow_ = new ReframeKeyframeRow(project, clip_->clipId, snackbar_,
                                          {QStringLiteral("Lock position"), QStringLiteral("Unlock position")}, this);
    column->addWidget(keyframeRow_);
    // Runs last because refresh dereferences the header, the three rows and the keyframe row.
    refresh();
}

// Still shows values after the clip has left the project, since flatControlsValues falls back to
// the handed-over clip.
void FlatReframeControls::refresh() {
    if (!project_) {
        return;
    }
    const FlatControlsValues values = flatControlsValues(*project_, clip_);
    const QString resetTip =
        values.highlighted ? QStringLiteral("Reset highlighted keyframe view") : QStringLiteral("Reset clip view");
    viewHeader_->resetButton()->setToolTip(resetTip);
    viewHeader_->resetButton()->setAccessibleName(resetTip);
    const NormalizedRect& rect = values.view.cropRect;
    xRow()->setStoredValue(rect.centerX(), reframeValueText(rect.centerX(), 2));
    yRow()->setStoredValue(rect.centerY(), reframeValueText(rect.centerY(), 2));
    // The viewport holds no zoom of its own here; it is computed from the size of the crop
    // rectangle, and editRect turns it back into a rectangle.
    const double zoom = flatCropZoom(rect);
    zoomRow()->setStoredValue(zoom, reframeValueText(zoom, 1, QStringLiteral("x")));
    keyframeRow_->showKeyframes(
        values.keyframeCount, values.highlighted ? std::optional(HighlightedReframeKeyframe{
                                                       values.highlighted->sourceTimeMs, values.highlighted->lockAfter})
                                                 : std::nullopt);
}

// Changes one aspect of the rectangle in effect and stores the result where that rectangle came
// from. Non-finite values are dropped, and so are edits to a clip the project no longer has,
// because the fallback clip is fit for display but not for editing.
void FlatReframeControls::editRect(CropControl control, double value) {
    if (!project_ || !std::isfinite(value) || !project_->videoClipById(clipId())) {
        return;
    }
    const FlatControlsValues values = flatControlsValues(*project_, clip_);
    const NormalizedRect& rect = values.view.cropRect;
    // Computed from the view as it was before the mode switch below, so the edit continues from
    // the values the sliders were showing.
    const NormalizedRect moved = control == CropControl::x   ? moveFlatCropRectCenterX(rect, value)
                                 : control == CropControl::y ? moveFlatCropRectCenterY(rect, value)
                                                             : zoomFlatCropRect(rect, value);
    const std::optional<double> highlightedTimeMs =
        values.highlighted ? std::optional(values.highlighted->sourceTimeMs) : std::nullopt;
    project_->setClipFrameMode(clipId(), ClipFrameMode::crop);
    // Looked up again because the mode switch may have replaced or removed the clip.
    const VideoClip::Ptr current = project_->videoClipById(clipId());
    if (!current) {
        return;
    }
    const bool keyframed = current->flatReframe && !current->flatReframe->keyframes.empty();
    // An animated clip takes the edit as a viewport, with the highlighted keyframe's time or
    // nullopt when the playhead is on none. Without keyframes the rectangle becomes the clip's
    // static crop. For example, dragging X to 0.3 on a clip with no keyframes ends in
    // setClipCropRect.
    if (keyframed || highlightedTimeMs) {
        project_->setFlatReframeViewport(clipId(), values.view.withCropRect(moved), highlightedTimeMs);
    } else {
        project_->setClipCropRect(clipId(), moved);
    }
}

}  // namespace orvelle
