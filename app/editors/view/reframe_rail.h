#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QInputDevice>
#include <QPointingDevice>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "editors/model/reframe_rail_layout.h"
#include "timeline/model/video_clip.h"

class QMouseEvent;

namespace orvelle {

class ReframeRailSpanLayer;
class ReframeRailNodeLayer;
class ReframeRailHitArea;

// Where and with what a secondary press on a node happened.
struct ReframeNodePressDetails {
    QPointF globalPosition;
    QPointF localPosition;
    QInputDevice::DeviceType deviceKind = QInputDevice::DeviceType::Mouse;
};

// What the host gives the rail.
struct ReframeRailFields {
    // Its clipId, sourceInMs and sourceOutMs are read.
    VideoClip::Ptr clip;
    // In any order; keyframes without a finite time are left out.
    std::vector<ReframeKeyframe::Ptr> keyframes;
    // The nodes' tooltip: "360 keyframe" or "Reframe keyframe".
    QString label;
    double pxPerMs = 0.0;
    ReframeAffordanceState affordance;
    bool playheadInClip = false;
    bool adjusting = false;
    bool reduceMotion = false;
    std::optional<double> selectedTimeMs;

    std::function<void(const ReframeKeyframe::Ptr&)> onNodeTap;
    std::function<void(const ReframeKeyframe::Ptr&)> onNodeDragStart;
    std::function<void(const ReframeKeyframe::Ptr&, double targetSourceMs)> onNodeDragEnd;
    std::function<void(const ReframeKeyframe::Ptr&)> onNodeDragCancel;
    std::function<void(const ReframeKeyframe::Ptr&, const ReframeNodePressDetails&)> onNodeSecondaryTapDown;
};

// The strip under a video clip that shows its reframe keyframes on the clip's source-time axis:
// the stretches between them (gliding, held, or changed by an edit at the playhead), a node per
// keyframe and a ghost where an edit would add one. A click on a node reports a tap, a drag of
// 2 px or more moves it along the clip and reports where it ended, a secondary press asks for its
// menu. It never edits the project; its callbacks are its only output.
//
// Qt has no pointer cancel, so a drag is cancelled by Escape, loss of the mouse grab, window
// deactivation, or the rail being hidden or destroyed mid-drag; each reports onNodeDragCancel
// once, so the host's edit transaction never stays open. UI thread only.
class ReframeRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFlowCycleMs = 1100;

    explicit ReframeRail(ReframeRailFields fields, QWidget* parent = nullptr);
    ~ReframeRail() override;

    // New inputs from the host; a running drag keeps going.
    void setFields(ReframeRailFields fields);
    const ReframeRailFields& fields() const { return fields_; }

    const ReframeRailLayout& layout() const { return layout_; }
    // The repeating 0 → 1 ramp that drives the pulse and the streaming chevrons.
    QVariantAnimation* flow() { return &flow_; }
    bool dragging() const { return dragging_; }

    ReframeRailSpanLayer* spanLayer() const { return spanLayer_; }
    ReframeRailNodeLayer* nodeLayer() const { return nodeLayer_; }
    // The hit areas in use, in time order.
    std::vector<ReframeRailHitArea*> hitAreas() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ReframeRailHitArea;
    void pressOnNode(ReframeRailHitArea& area, QMouseEvent& event);
    void moveOnNode(QMouseEvent& event);
    void releaseOnNode(QMouseEvent& event);
    void cancelPointer();
    void resetPointer();
    void syncFlowAnimation();
    void relayout();
    void placeHitAreas();
    void updateSpanPainter();
    ReframeRailInputs layoutInputs() const;

    ReframeRailFields fields_;
    ReframeRailLayout layout_;
    QVariantAnimation flow_;
    ReframeRailSpanLayer* spanLayer_;
    ReframeRailNodeLayer* nodeLayer_;
    std::vector<ReframeRailHitArea*> activeAreas_;
    // The keys of the active areas, in the same order (their object names).
    std::vector<std::string> activeKeys_;
    std::vector<ReframeRailHitArea*> spareAreas_;

    // The pointer: set by a primary press on a node, cleared by the reset.
    const QPointingDevice* pointer_ = nullptr;
    QPointer<ReframeRailHitArea> pressedArea_;
    ReframeKeyframe::Ptr pressedKeyframe_;
    double pressGlobalX_ = 0.0;
    bool dragging_ = false;
    std::optional<ReframeRailDrag> drag_;
};

}  // namespace orvelle
