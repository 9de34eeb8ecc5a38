#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "editors/model/reframe_drag_transaction.h"
#include "timeline/model/video_clip.h"

class QPushButton;

namespace orvelle {

class ProjectState;
class ReframeKeyframeRow;
class ReframeSectionHeader;
class ReframeSliderRow;
class SnackbarHost;

// The reframe panel's body for a flat clip: moves and zooms the crop rectangle in effect at the
// playhead (the highlighted keyframe's, else the clip's static crop), switches between fitting
// the whole source and filling the canvas, and edits the keyframes. Made for one clip, looked up
// again by id on every use (the handed-over clip stands in once it is gone); refresh() updates
// the controls in place. Slider drags and their transactions behave as in the 360 controls.
class FlatReframeControls : public QWidget {
    Q_OBJECT

public:
    FlatReframeControls(ProjectState& project, VideoClip::Ptr clip, std::function<SnackbarHost*()> snackbar,
                        QWidget* parent = nullptr);

    const std::string& clipId() const { return clip_->clipId; }
    void refresh();
    // A slider's drag holds its edit transaction open.
    bool dragging() const { return drag_.isOwned(); }

    ReframeSectionHeader* viewHeader() const { return viewHeader_; }
    QPushButton* fitSourceButton() const { return fitSource_; }
    QPushButton* fillCanvasButton() const { return fillCanvas_; }
    ReframeSliderRow* xRow() const { return rows_[0]; }
    ReframeSliderRow* yRow() const { return rows_[1]; }
    ReframeSliderRow* zoomRow() const { return rows_[2]; }
    ReframeKeyframeRow* keyframeRow() const { return keyframeRow_; }

private:
    enum class CropControl { x, y, zoom };

    void editRect(CropControl control, double value);

    QPointer<ProjectState> project_;
    VideoClip::Ptr clip_;
    std::function<SnackbarHost*()> snackbar_;
    ReframeDragTransaction drag_;
    ReframeSectionHeader* viewHeader_;
    QPushButton* fitSource_;
    QPushButton* fillCanvas_;
    ReframeSliderRow* rows_[3];
    ReframeKeyframeRow* keyframeRow_;
};

}  // namespace orvelle
