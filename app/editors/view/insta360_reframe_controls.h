#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "timeline/model/spherical_viewport.h"
#include "editors/model/reframe_drag_transaction.h"
#include "timeline/model/video_clip.h"

class QToolButton;

namespace orvelle {

class ChoiceChip;
class ProjectState;
class ReframeKeyframeRow;
class ReframeSectionHeader;
class ReframeSliderRow;
class SnackbarHost;
class StudioState;

// The reframe panel's body for a 360 clip: the view of the clip at the playhead (yaw, pitch, roll
// and field of view, with the field-of-view presets), keyframe navigation and editing, and the
// calibration of the native dual-lens preview. Made for one clip, which every operation looks up
// again by id; refresh() re-reads the project and the studio and updates the controls in place.
//
// A view slider drag is one edit transaction, from the press of the thumb to its release; the
// controls end a transaction they opened when they go away before the release arrives, so later
// edits are not folded into it.
class Insta360ReframeControls : public QWidget {
    Q_OBJECT

public:
    Insta360ReframeControls(ProjectState& project, StudioState& studio, VideoClip::Ptr clip,
                            std::function<SnackbarHost*()> snackbar, QWidget* parent = nullptr);

    const std::string& clipId() const { return clip_->clipId; }
    void refresh();
    // A slider's drag holds its edit transaction open.
    bool dragging() const { return drag_.isOwned(); }

    ReframeSectionHeader* viewHeader() const { return viewHeader_; }
    QLabel* hint() const { return hint_; }
    const std::vector<ChoiceChip*>& presetChips() const { return presetChips_; }
    ReframeSliderRow* yawRow() const { return viewRows_[0]; }
    ReframeSliderRow* pitchRow() const { return viewRows_[1]; }
    ReframeSliderRow* rollRow() const { return viewRows_[2]; }
    ReframeSliderRow* fovRow() const { return viewRows_[3]; }
    ReframeSectionHeader* calibrationHeader() const { return calibrationHeader_; }
    ReframeSliderRow* blendRow() const { return calibrationRows_[0]; }
    ReframeSliderRow* radiusRow() const { return calibrationRows_[1]; }
    ReframeSliderRow* lensRow() const { return calibrationRows_[2]; }
    ReframeSliderRow* rearRow() const { return calibrationRows_[3]; }
    ReframeKeyframeRow* keyframeRow() const { return keyframeRow_; }

private:
    enum class ViewField { yaw, pitch, roll, fov };
    enum class CalibrationField { blend, radius, lens, rear };

    void editView(ViewField field, double value);
    void editCalibration(CalibrationField field, double value);

    QPointer<ProjectState> project_;
    QPointer<StudioState> studio_;
    VideoClip::Ptr clip_;
    std::function<SnackbarHost*()> snackbar_;
    ReframeDragTransaction drag_;
    ReframeSectionHeader* viewHeader_;
    QLabel* hint_;
    std::vector<ChoiceChip*> presetChips_;
    ReframeSliderRow* viewRows_[4];
    ReframeSectionHeader* calibrationHeader_;
    ReframeSliderRow* calibrationRows_[4];
    ReframeKeyframeRow* keyframeRow_;
};

}  // namespace orvelle
