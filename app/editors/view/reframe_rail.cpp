/*
 * Turns the host's fields into a strip of spans, nodes and hit areas, and turns pointer input on
 * those areas into callbacks to the host. setFields stores new fields, relayout computes layout_
 * from them plus the running drag, and the result goes to the span layer, the node layer and
 * placeHitAreas. The hit areas send presses, moves and releases back; a move only changes drag_
 * and lays the rail out again. A press ends through resetPointer, which runs before the host hears
 * of a tap, a drag end or a cancel.
 */
#include "editors/view/reframe_rail.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "core/clamp.h"
#include "editors/view/reframe_rail_layers.h"

namespace orvelle {

namespace {

// A press becomes a drag once the pointer has moved this far along the rail.
constexpr double kRailDragStartPx = 2.0;
// Drag moves smaller than this leave the rail as it is.
constexpr double kRailDragStepMs = 0.01;
constexpr int kRailDefaultHeight = 40;

// Rounded up so that a last part of a pixel still has room: 812.3 becomes 813. The cap is applied
// while the value is still a double, so a very long rail can't overflow the int.
int railWidgetWidth(double width) {
    return static_cast<int>(std::min<double>(std::ceil(width), QWIDGETSIZE_MAX));
}

// Whether the areas lie above one another in the given order among their siblings.
bool stackedInOrder(const std::vector<ReframeRailHitArea*>& areas) {
    // Fewer than two areas are in order by nature, and the early return keeps front() away from an
    // empty list.
    if (areas.size() < 2) return true;
    // Qt keeps child widgets in stacking order, the topmost last. One pass looks for the areas as
    // a subsequence: with children span, node, A, B the order A, B is found in full, while B, A
    // stops after B and gives false. Other children in between don't matter.
    const QObjectList& siblings = areas.front()->parentWidget()->children();
    std::size_t next = 0;
    for (const QObject* sibling : siblings) {
        if (next < areas.size() && sibling == areas[next]) ++next;
    }
    return next == areas.size();
}

}  // namespace

// The span layer is created first and the node layer second, so nodes are drawn above spans, and
// hit areas made later lie above both. The two calls at the end need the layers to exist.
ReframeRail::ReframeRail(ReframeRailFields fields, QWidget* parent)
    : QWidget(parent),
      fields_(std::move(fields)),
      spanLayer_(new ReframeRailSpanLayer(this)),
      nodeLayer_(new ReframeRailNodeLayer(this)) {
    flow_.setStartValue(0.0);
    flow_.setEndValue(1.0);
    flow_.setDuration(kFlowCycleMs);
    flow_.setLoopCount(-1);
    // A tick of the flow renews only the span painter; nodes and hit areas stay as they are.
    connect(&flow_, &QVariantAnimation::valueChanged, this, [this] { updateSpanPainter(); });
    syncFlowAnimation();
    relayout();
}

// Runs in the destructor body, while the members and child widgets that a last relayout touches
// still exist.
ReframeRail::~ReframeRail() {
    // A rail torn down mid-drag still ends the host's gesture.
    cancelPointer();
}

namespace {

// Whether two sets of fields lay the rail out alike: a playhead move hands the rail new fields at
// every step, and most of them show what the rail shows already (the active time alone moved,
// which is drawn only as the ghost while the playhead is in the clip).
bool laidOutAlike(const ReframeRailFields& a, const ReframeRailFields& b) {
    if (a.clip != b.clip || a.keyframes != b.keyframes || a.label != b.label || a.pxPerMs != b.pxPerMs ||
        a.playheadInClip != b.playheadInClip || a.adjusting != b.adjusting || a.reduceMotion != b.reduceMotion ||
        a.selectedTimeMs != b.selectedTimeMs) {
        return false;
    }
    const ReframeAffordanceState& x = a.affordance;
    const ReframeAffordanceState& y = b.affordance;
    // Two empty spans are equal, one empty and one set are not, and two set ones are compared by
    // what they hold.
    const bool sameSpans = x.spans == y.spans || (x.spans && y.spans && *x.spans == *y.spans);
    // Testing a's playhead flag is enough, because differing flags have already returned false
    // above.
    return sameSpans && x.clip == y.clip && (!a.playheadInClip || x.active == y.active) && x.pending == y.pending &&
           x.whole == y.whole && x.boundsStart == y.boundsStart && x.boundsEnd == y.boundsEnd && x.head == y.head &&
           x.tail == y.tail && x.lockOwner == y.lockOwner && x.inLocked == y.inLocked;
}

}  // namespace

// Both comparisons need the old fields, so they come before the move. The fields are stored even
// when they look alike, because the callbacks aren't part of the comparison and may be new. The
// animation is brought in line before relayout, whose span painter reads its state.
void ReframeRail::setFields(ReframeRailFields fields) {
    const bool motionChanged = fields.adjusting != fields_.adjusting || fields.reduceMotion != fields_.reduceMotion;
    const bool alike = laidOutAlike(fields, fields_);
    fields_ = std::move(fields);
    if (motionChanged) {
        syncFlowAnimation();
    }
    // The layout keeps the affordance it was made from; the spans drawn are the same.
    if (!alike) relayout();
}

// The flow runs while the host is adjusting and motion is allowed. Otherwise it stops, except that
// a drag may keep it going; reduced motion stops it even then.
void ReframeRail::syncFlowAnimation() {
    if (fields_.adjusting && !fields_.reduceMotion) {
        if (flow_.state() != QAbstractAnimation::Running) {
            flow_.start();
        }
    } else if (flow_.state() == QAbstractAnimation::Running && (!dragging_ || fields_.reduceMotion)) {
        // A running drag keeps the flow it started.
        flow_.stop();
        flow_.setCurrentTime(0);
    }
}

// Without a clip the id and bounds keep their defaults and the scale is 0, whatever scale the host
// sent.
ReframeRailInputs ReframeRail::layoutInputs() const {
    ReframeRailInputs inputs;
    if (fields_.clip) {
        inputs.clipId = fields_.clip->clipId;
        inputs.sourceInMs = fields_.clip->sourceInMs;
        inputs.sourceOutMs = fields_.clip->sourceOutMs;
    }
    inputs.keyframes = fields_.keyframes;
    inputs.pxPerMs = fields_.clip ? fields_.pxPerMs : 0.0;
    inputs.affordance = fields_.affordance;
    inputs.playheadInClip = fields_.playheadInClip;
    inputs.selectedTimeMs = fields_.selectedTimeMs;
    return inputs;
}

// Passes the fields and the running drag through the layout, then hands the result on. The width
// is set only when it changes, and resizeEvent then fits the layers to it.
void ReframeRail::relayout() {
    layout_ = layoutReframeRail(layoutInputs(), drag_);
    const int width = railWidgetWidth(layout_.width);
    if (width != this->width()) {
        setFixedWidth(width);
    }
    updateSpanPainter();
    std::optional<double> ghostX;
    if (layout_.ghostLeft) {
        // The layout gives left edges while the node layer draws around centres, so half the box
        // is added: a box 20 wide at 90 would be drawn around 100. The nodes below are treated the
        // same way.
        ghostX = *layout_.ghostLeft + kReframeGhostBoxWidth / 2;
    }
    std::vector<ReframeRailNodeLayer::Node> nodes;
    nodes.reserve(layout_.nodes.size());
    for (const auto& node : layout_.nodes) {
        nodes.push_back({node.key, node.nodeLeft + kReframeNodeBoxWidth / 2, node.selected, node.locked});
    }
    nodeLayer_->setContent(ghostX, std::move(nodes));
    placeHitAreas();
}

// Spans, origin and scale come from layout_, so they belong to the same layout as the nodes. A
// drag turns the flow look on even when the host isn't adjusting, and a stopped animation gives
// phase 0, a still picture.
void ReframeRail::updateSpanPainter() {
    spanLayer_->setPainter(ReframeRailPainter({
        .spans = layout_.affordance.spans,
        .originMs = layout_.originMs,
        .pxPerMs = layout_.pxPerMs,
        .width = layout_.width,
        .playheadInClip = fields_.playheadInClip,
        .flowOn = fields_.adjusting || drag_.has_value(),
        .flow = flow_.state() == QAbstractAnimation::Running ? flow_.currentValue().toDouble() : 0.0,
    }));
}

// Matches hit areas to the nodes that have a hit range, takes missing ones from the spares or
// creates them, then updates, stacks and stores them. The wanted pointers refer into
// layout_.nodes, so layout_ must not change while they are in use.
void ReframeRail::placeHitAreas() {
    std::vector<ReframeRailHitArea*> placed;
    placed.reserve(layout_.nodes.size());
    std::vector<const ReframeRailNodePlace*> wanted;
    for (const auto& node : layout_.nodes) {
        if (node.hitLeft) {
            wanted.push_back(&node);
        }
    }
    // Areas are reused by key, so the one under a dragging pointer stays the same widget. Most
    // relayouts (a playhead move) keep every keyframe: then each area stays where it is.
    const bool sameKeys = wanted.size() == activeKeys_.size() &&
                          std::equal(wanted.begin(), wanted.end(), activeKeys_.begin(),
                                     [](const ReframeRailNodePlace* node, const std::string& key) { return node->key == key; });
    std::vector<ReframeRailHitArea*> fresh(wanted.size(), nullptr);
    if (sameKeys) {
        fresh = activeAreas_;
    } else {
        // A multimap, so nodes with equal keys each find an area of their own; erasing a match
        // keeps it from being given out twice. Going from A, B, C to A, C, D, the areas of A and C
        // stay, B's becomes a spare, and D takes a spare.
        std::multimap<std::string, ReframeRailHitArea*> byKey;
        for (std::size_t index = 0; index < activeAreas_.size(); ++index) {
            byKey.emplace(activeKeys_[index], activeAreas_[index]);
        }
        for (std::size_t index = 0; index < wanted.size(); ++index) {
            const auto found = byKey.find(wanted[index]->key);
            if (found != byKey.end()) {
                fresh[index] = found->second;
                byKey.erase(found);
            }
        }
        for (auto& [key, area] : byKey) {
            area->setObjectName(QString());
            spareAreas_.push_back(area);
        }
    }
    const QString lockedTip = fields_.label + QStringLiteral(" \u00B7 locked");
    std::vector<std::string> keys;
    keys.reserve(wanted.size());
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        ReframeRailHitArea* area = fresh[index];
        if (!area) {
            if (!spareAreas_.empty()) {
                area = spareAreas_.back();
                spareAreas_.pop_back();
            } else {
                area = new ReframeRailHitArea(*this, this);
            }
        }
        const ReframeRailNodePlace& node = *wanted[index];
        // Both edges are rounded, not the width, so ranges that share an edge still meet. A left
        // of 10.4 and a width of 5.4 give 10 and 16, 6 px wide, where rounding the width would
        // give 5.
        const int left = static_cast<int>(std::lround(*node.hitLeft));
        const int right = static_cast<int>(std::lround(*node.hitLeft + node.hitWidth));
        if (!sameKeys) area->setObjectName(QString::fromStdString(node.key));
        // The area holds the given keyframe, which the callbacks hand back to the host, while the
        // tooltip follows the shown one.
        area->setKeyframe(node.given);
        const QString& tip = node.shown->lockAfter ? lockedTip : fields_.label;
        if (area->toolTip() != tip) area->setToolTip(tip);
        // Only what moved is touched: every change to an area repaints what lies under it.
        const QRect geometry(left, 0, std::max(right - left, 1), height());
        if (area->geometry() != geometry) area->setGeometry(geometry);
        // A child widget added to a visible parent stays hidden until it is shown, and a reused
        // spare was hidden earlier.
        if (!area->isVisible()) area->show();
        placed.push_back(area);
        keys.push_back(node.key);
    }
    // Later keyframes lie above earlier ones, so they take the pointer where areas overlap; the
    // areas are raised only when their stacking is not that already (a raise repaints the area).
    if (!stackedInOrder(placed)) {
        for (auto* area : placed) area->raise();
    }
    bool lostPressedArea = false;
    for (auto* area : spareAreas_) {
        area->hide();
        lostPressedArea = lostPressedArea || area == pressedArea_;
    }
    activeAreas_ = std::move(placed);
    activeKeys_ = std::move(keys);
    // The keyframe under the pointer went away: its area no longer gets the release.
    if (lostPressedArea) {
        // Comes last because cancelling a drag lays the rail out again and so enters this method a
        // second time; by then the new lists must be stored.
        cancelPointer();
    }
}

std::vector<ReframeRailHitArea*> ReframeRail::hitAreas() const {
    return activeAreas_;
}

QSize ReframeRail::sizeHint() const {
    return {railWidgetWidth(layout_.width), kRailDefaultHeight};
}

// Active areas keep their x and width and take the new height. Spares are left out, as they get a
// geometry when they are used again.
void ReframeRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    spanLayer_->setGeometry(rect());
    nodeLayer_->setGeometry(rect());
    for (auto* area : activeAreas_) {
        area->setGeometry(area->x(), 0, area->width(), height());
    }
}

void ReframeRail::hideEvent(QHideEvent* event) {
    cancelPointer();
    QWidget::hideEvent(event);
}

// Installed on the application only while a press is held, so it sees events meant for other
// widgets too. The Escape press is swallowed and goes no further, while the deactivation events
// are passed on.
bool ReframeRail::eventFilter(QObject* watched, QEvent* event) {
    if (!pressedKeyframe_) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                cancelPointer();
                return true;
            }
            break;
        case QEvent::WindowDeactivate:
            if (watched == window()) {
                cancelPointer();
            }
            break;
        case QEvent::ApplicationDeactivate:
            cancelPointer();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void ReframeRail::pressOnNode(ReframeRailHitArea& area, QMouseEvent& event) {
    if (pressedKeyframe_ || !area.keyframe()) {
        return;
    }
    // buttons() is compared as a whole set, so the press counts only when that button alone is
    // down. A right press reports at once and starts no pointer state.
    if (event.buttons() == Qt::RightButton) {
        if (fields_.onNodeSecondaryTapDown) {
            fields_.onNodeSecondaryTapDown(area.keyframe(), {event.globalPosition(), event.position(),
                                                             event.pointingDevice()->type()});
        }
        return;
    }
    if (event.buttons() != Qt::LeftButton) {
        return;
    }
    pointer_ = event.pointingDevice();
    pressedArea_ = &area;
    pressedKeyframe_ = area.keyframe();
    // Kept in global coordinates because the area moves along with the drag, which would shift a
    // local x under a resting pointer.
    pressGlobalX_ = event.globalPosition().x();
    dragging_ = false;
    qApp->installEventFilter(this);
}

void ReframeRail::moveOnNode(QMouseEvent& event) {
    // The scale is a divisor below; written this way, the test turns away NaN as well as zero and
    // negative values.
    if (!pressedKeyframe_ || event.pointingDevice() != pointer_ || !(layout_.pxPerMs > 0.0)) {
        return;
    }
    const double dx = event.globalPosition().x() - pressGlobalX_;
    const ReframeKeyframe::Ptr keyframe = pressedKeyframe_;
    if (!dragging_) {
        if (std::fabs(dx) < kRailDragStartPx) {
            return;
        }
        // Set before the host is told, so a cancel from within onNodeDragStart is still reported
        // as a cancelled drag.
        dragging_ = true;
        if (!fields_.reduceMotion && flow_.state() != QAbstractAnimation::Running) {
            flow_.start();
        }
        const QPointer<ReframeRail> alive(this);
        if (fields_.onNodeDragStart) {
            fields_.onNodeDragStart(keyframe);
        }
        // The host may have hidden, cancelled or removed the rail while it was told.
        if (!alive || pressedKeyframe_ != keyframe) {
            return;
        }
    }
    const double clipStart = fields_.clip->sourceInMs;
    const double clipEnd = fields_.clip->sourceOutMs;
    // Measured from the press and the keyframe's own time, so rounding doesn't build up over many
    // moves. At 0.1 px per ms, 30 px add 300 ms: a keyframe at 1000 aims at 1300, and a clip
    // ending at 1200 holds it there.
    const double target = clampDouble(keyframe->sourceTimeMs + dx / layout_.pxPerMs, clipStart, clipEnd);
    if (drag_ && std::fabs(target - drag_->targetMs) <= kRailDragStepMs) {
        return;
    }
    drag_ = ReframeRailDrag{keyframe->sourceTimeMs, target};
    relayout();
}

void ReframeRail::releaseOnNode(QMouseEvent& event) {
    // With another button still down the press goes on until the last one is up.
    if (event.buttons() != Qt::NoButton) {
        return;
    }
    if (!pressedKeyframe_) {
        resetPointer();
        return;
    }
    if (event.pointingDevice() != pointer_) {
        return;
    }
    // Read before the reset clears them.
    const ReframeKeyframe::Ptr keyframe = pressedKeyframe_;
    const bool wasDragging = dragging_;
    const double target = drag_ ? drag_->targetMs : keyframe->sourceTimeMs;
    // Reset first, so the host's callback may set fields or hide the rail without a cancel
    // following the end. The nodes return to their given times until the host sends new ones.
    resetPointer();
    if (wasDragging) {
        if (fields_.onNodeDragEnd) {
            fields_.onNodeDragEnd(keyframe, target);
        }
    } else if (fields_.onNodeTap) {
        fields_.onNodeTap(keyframe);
    }
}

// Safe to call repeatedly: the reset clears the keyframe, so a second call, such as a hide from
// within the callback, returns early. A press that never became a drag is dropped without a
// report.
void ReframeRail::cancelPointer() {
    const ReframeKeyframe::Ptr keyframe = pressedKeyframe_;
    const bool wasDragging = dragging_;
    if (!keyframe) {
        return;
    }
    resetPointer();
    if (wasDragging && fields_.onNodeDragCancel) {
        fields_.onNodeDragCancel(keyframe);
    }
}

// The filter is removed while pressedKeyframe_ still tells that it was installed, and drag_ is
// cleared before relayout reads it. Without a drag only the span painter needs renewing.
void ReframeRail::resetPointer() {
    const bool hadDrag = drag_.has_value();
    if (pressedKeyframe_) {
        qApp->removeEventFilter(this);
    }
    pointer_ = nullptr;
    pressedArea_.clear();
    pressedKeyframe_.reset();
    pressGlobalX_ = 0.0;
    dragging_ = false;
    drag_.reset();
    if (!fields_.adjusting && flow_.state() == QAbstractAnimation::Running) {
        flow_.stop();
        flow_.setCurrentTime(0);
    }
    if (hadDrag) {
        relayout();
    } else {
        updateSpanPainter();
    }
}

}  // namespace orvelle
