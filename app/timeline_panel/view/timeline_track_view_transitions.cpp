/*
 * Handles transitions, cut affordances and the split line in the track view. transitionAt sorts a
 * press into fade handle, badge edge or badge; transitionPressMoved then decides which drag it
 * becomes, and release or cancel ends that same drag in the panel. The press, its axis and the
 * dragging flag are shared between these methods. Badges and fades are painted from the transition
 * layer, whereas the add affordances are real child widgets that syncCutAffordances creates, moves
 * and removes.
 */
#include <QApplication>
#include <QPainter>

#include <cmath>
#include <set>

#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/playhead_painter.h"
#include "timeline_panel/paint/transition_badge_painter.h"
#include "timeline_panel/view/cut_point_affordance.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "timeline_panel/view/transition_kind_menu.h"

namespace orvelle {

namespace {
constexpr double kSplitLineWidthPx = 2.0;
}  // namespace

// A hit carries a copy of the fade or the badge it found. The drag code reads the fade for a fade
// handle and the badge for the other kinds without checking, so each kind must keep its value
// filled in.
TimelineTrackView::TransitionHit TimelineTrackView::transitionAt(QPointF viewportPoint) const {
    if (viewportPoint.y() < kTimelineRulerHeightPx) return {};
    const QPointF point(contentXOf(viewportPoint.x()), stackYOf(viewportPoint.y()));
    // Fade handles lie over the badges; later views on top.
    for (auto it = transitionLayer_.fades.rbegin(); it != transitionLayer_.fades.rend(); ++it) {
        if (it->handle.contains(point)) return {PressKind::fadeHandle, it->transitionId, std::nullopt, *it};
    }
    for (auto it = transitionLayer_.badges.rbegin(); it != transitionLayer_.badges.rend(); ++it) {
        if (!it->box.contains(point)) continue;
        const double edge = TransitionBadgePainter::kEdgeHandleWidthPx;
        // A badge narrower than two edge widths is all edge, which leaves it no place to start a
        // vertical remove drag.
        const bool onEdge = point.x() < it->box.left() + edge || point.x() > it->box.right() - edge;
        return {onEdge ? PressKind::transitionEdge : PressKind::transitionBadge, it->transitionId, *it, std::nullopt};
    }
    return {};
}

// Fades are painted after badges, in line with transitionAt, which tests them first. The drop
// highlight comes last and lies over everything else in this layer.
void TimelineTrackView::paintTransitionLayer(QPainter& painter) const {
    const TransitionBadgePainter painterOf;
    // Only what meets the area being painted (a few pixels more for borders and glows): a long
    // edit has hundreds of badges and fades, most of them out of view.
    const QRectF painted = painter.clipBoundingRect().adjusted(-8.0, -8.0, 8.0, 8.0);
    // A painter without clipping gives no useful bounds, so then nothing is skipped.
    const bool clipped = painter.hasClipping() && !painted.isEmpty();
    const auto shown = [&](const QRectF& area) { return !clipped || area.intersects(painted); };
    for (const auto& badge : transitionLayer_.badges) {
        if (shown(badge.box)) painterOf.paintBadge(painter, badge);
    }
    for (const auto& readout : transitionLayer_.readouts) {
        if (shown(readout.box)) painterOf.paintReadout(painter, readout);
    }
    for (const auto& fade : transitionLayer_.fades) {
        if (shown(fade.ramp.united(fade.handle))) painterOf.paintFade(painter, fade);
    }
    if (transitionLayer_.dropHighlight) painterOf.paintDropHighlight(painter, *transitionLayer_.dropHighlight);
}

// Brings the affordance widgets in line with the layer's list and the scroll offsets. They sit in
// viewport coordinates and do not scroll with the content, so they are placed anew at each call.
// Widgets are kept by key and reused.
void TimelineTrackView::syncCutAffordances() {
    const double hOffset = panel_.horizontalScroll().offset;
    const double vOffset = panel_.verticalScroll().offset;
    const QRectF view(0.0, kTimelineRulerHeightPx, viewport()->width(), viewport()->height() - kTimelineRulerHeightPx);
    std::set<QString> shown;
    const bool empty = project_.timeline()->isEmpty();
    for (const auto& item : transitionLayer_.affordances) {
        const QRectF inView = item.box.translated(-hOffset, kTimelineRulerHeightPx - vOffset);
        // Only the ones in view are widgets; the header column lies over the clips.
        if (empty || !view.contains(inView.center()) || inView.left() < kTimelineHeaderWidthPx) continue;
        QPointer<CutPointAffordance>& widget = cutAffordances_[item.key];
        // Null for a new key, and also for a widget that was destroyed elsewhere.
        if (!widget) {
            widget = new CutPointAffordance(viewport());
            widget->setObjectName(item.key);
        }
        // The cut is taken at each sync: a rebuild may have moved it.
        widget->disconnect(this);
        // The menu opens once the press is delivered (see openTimelineRowMenuAfterThisEvent).
        connect(
            widget, &CutPointAffordance::tapped, this,
            [this, cut = item.cut](QPoint globalPosition) { showTransitionKindMenu(cut, globalPosition); },
            Qt::QueuedConnection);
        widget->move(inView.topLeft().toPoint());
        widget->show();
        shown.insert(item.key);
    }
    // Drops the entries not shown in this pass, along with those whose widget no longer exists.
    for (auto it = cutAffordances_.begin(); it != cutAffordances_.end();) {
        if (shown.contains(it->first) && it->second) {
            ++it;
            continue;
        }
        // It may be the one whose press opened a menu: it goes later.
        if (it->second) {
            it->second->hide();
            it->second->deleteLater();
        }
        it = cutAffordances_.erase(it);
    }
}

// The menu runs its own event loop, in which this view can be destroyed. The guard must therefore
// be tested before any member is touched.
void TimelineTrackView::showTransitionKindMenu(const EligibleCut& cut, QPoint globalPosition) {
    const QPointer<TimelineTrackView> alive(this);
    const std::optional<TimelineTransitionKind> kind = execTransitionKindMenu(globalPosition);
    // Dismissed, or the panel went meanwhile: nothing.
    if (!alive || !kind) return;
    panel_.addTransitionAtCut(cut, *kind);
}

// Turns pointer moves into a drag once they pass the platform's drag distance; until then the
// press can still end as a tap. travel is measured from the press point. Where a drag works in
// steps, its first one takes the whole travel, so the distance spent on the slop is not lost.
void TimelineTrackView::transitionPressMoved(QPointF point, QPointF delta) {
    const QPointF travel = point - pressPoint_;
    const double slop = QApplication::startDragDistance();
    const std::string& id = pressedTransition_.transitionId;
    if (press_ == PressKind::fadeHandle) {
        if (!dragging_) {
            if (std::abs(travel.x()) < slop) return;
            dragging_ = true;
            panel_.beginTransitionDurationDrag(id);
            delta = travel;
        }
        panel_.updateFadeDurationDrag(delta.x(), layout_->pxPerMs(), !pressedTransition_.fade->fadeIn);
        return;
    }
    if (badgeAxis_ == BadgeAxis::undecided) {
        // The axis along which the pointer first passes the slop wins; the edges go sideways only.
        if (std::abs(travel.x()) >= slop) {
            badgeAxis_ = BadgeAxis::horizontal;
            panel_.beginTransitionDurationDrag(id);
        } else if (press_ == PressKind::transitionBadge && std::abs(travel.y()) >= slop) {
            badgeAxis_ = BadgeAxis::vertical;
            panel_.beginTransitionRemoveDrag(id);
            delta = travel;
        } else {
            return;
        }
        dragging_ = true;
    }
    if (badgeAxis_ == BadgeAxis::horizontal) {
        // This drag passes the time under the pointer and the time of the cut, not a step, so
        // delta is not needed here.
        panel_.updateTransitionDurationDrag(layout_->msForContentX(contentXOf(point.x())),
                                            pressedTransition_.badge->cut.cutMs());
    } else {
        panel_.updateTransitionRemoveDrag(delta.y());
    }
}

// Clears the press state before calling the panel, so whatever the panel sets off finds no press
// in progress.
void TimelineTrackView::transitionPressReleased() {
    const TransitionHit pressed = std::exchange(pressedTransition_, TransitionHit{});
    const BadgeAxis axis = std::exchange(badgeAxis_, BadgeAxis::undecided);
    if (axis == BadgeAxis::vertical) {
        panel_.finishTransitionRemoveDrag();
    } else if (axis == BadgeAxis::horizontal || panel_.transitionDurationDragId()) {
        panel_.finishTransitionDurationDrag();
    } else {
        panel_.tapTransition(pressed.transitionId);
    }
}

// Ends the same drags as a release but through the panel's cancel calls. A press that had not
// become a drag is just forgotten, without a tap.
void TimelineTrackView::cancelTransitionPress() {
    pressedTransition_ = TransitionHit{};
    const BadgeAxis axis = std::exchange(badgeAxis_, BadgeAxis::undecided);
    if (axis == BadgeAxis::vertical) panel_.cancelTransitionRemoveDrag();
    if (axis == BadgeAxis::horizontal || panel_.transitionDurationDragId()) panel_.cancelTransitionDurationDrag();
}

std::optional<QRectF> TimelineTrackView::splitLineStrip() const {
    const std::optional<double> ms = panel_.splitHoverMs();
    if (!ms || !panel_.splitToolActive()) return std::nullopt;
    // The strip is the 2 px line centred on the time, with 1 px to spare on each side: a line at x
    // 100 gives 98 to 102.
    return QRectF(layout_->xForMs(*ms) - kSplitLineWidthPx / 2.0 - 1.0, 0.0, kSplitLineWidthPx + 2.0,
                  viewport()->height());
}

// Turning the tool on or off needs a new layout; a hover move with the tool unchanged does not.
void TimelineTrackView::splitToolChanged() {
    if (splitToolShown_ != panel_.splitToolActive()) {
        splitToolShown_ = panel_.splitToolActive();
        viewport()->setCursor(splitToolShown_ ? Qt::CrossCursor : Qt::ArrowCursor);
        // The add affordances come and go with the tool.
        relayout();
        paintedSplitStrip_ = splitLineStrip();
        return;
    }
    repaintStrips(std::exchange(paintedSplitStrip_, splitLineStrip()), paintedSplitStrip_);
}

}  // namespace orvelle
