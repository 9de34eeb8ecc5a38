/*
 * Holds the rail's two drawing layers, which let the mouse through, and the hit areas that catch
 * it. The rail hands each layer its content after a layout; the layer compares it with what it had
 * and asks for a repaint of the changed part where it can. The span layer paints directly, while
 * the node layer keeps an image and patches it. Hit areas keep no drag state and pass pointer
 * events to ReframeRail.
 */
#include "editors/view/reframe_rail_layers.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "editors/model/reframe_rail_layout.h"
#include "editors/view/reframe_rail.h"
#include "editors/paint/reframe_node.h"

namespace orvelle {

namespace {

constexpr int kNodeSelectionMs = 140;
// Node pictures reach this far either side of a node's x.
constexpr double kNodeReach = ReframeNode::kSelectedDiameter / 2 + 8.0;

}  // namespace

ReframeRailSpanLayer::ReframeRailSpanLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Both comparisons need the old painter, so they come before the move. A changed area limits the
// repaint, an empty one means none, and without one shouldRepaint decides on the whole layer.
void ReframeRailSpanLayer::setPainter(ReframeRailPainter painter) {
    const std::optional<QRectF> changed = painter_ ? painter.changedArea(*painter_, height()) : std::nullopt;
    const bool whole = !painter_ || (!changed && painter.shouldRepaint(*painter_));
    painter_ = std::move(painter);
    if (whole) {
        update();
    } else if (changed && !changed->isEmpty()) {
        // A playhead move changes the stretch an edit would change, not the rest of the rail.
        update(changed->toAlignedRect());
    }
}

void ReframeRailSpanLayer::paintEvent(QPaintEvent* event) {
    if (!painter_) {
        return;
    }
    ++paintRuns_;
    QPainter painter(this);
    painter_->paint(painter, height(), QRectF(event->rect()));
}

ReframeRailNodeLayer::ReframeRailNodeLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    selectionAnimation_.setStartValue(0.0);
    selectionAnimation_.setEndValue(1.0);
    selectionAnimation_.setDuration(kNodeSelectionMs);
    selectionAnimation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&selectionAnimation_, &QVariantAnimation::valueChanged, this, [this] { blendChangingNodes(); });
}

// Finds out what differs from the nodes shown now, stores the new content, then starts the
// selection blend and asks for the smallest repaint. A different set of keys redraws the whole
// picture.
void ReframeRailNodeLayer::setContent(std::optional<double> ghostX, std::vector<Node> nodes) {
    const bool sameKeys = nodes.size() == nodes_.size() &&
                          std::equal(nodes.begin(), nodes.end(), nodes_.begin(),
                                     [](const Node& a, const Node& b) { return a.key == b.key; });
    // The nodes whose selection changed: matched by place when the keys are the same (a rail
    // carries hundreds of keyframes), else by key.
    std::vector<std::string> changing;
    if (sameKeys) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].selected != nodes_[i].selected) changing.push_back(nodes[i].key);
        }
    } else {
        std::unordered_map<std::string, bool> selectedBefore;
        for (const Node& node : nodes_) selectedBefore.emplace(node.key, node.selected);
        for (const Node& node : nodes) {
            const auto before = selectedBefore.find(node.key);
            // A node that wasn't there before doesn't blend; it appears in its final state.
            if (before != selectedBefore.end() && before->second != node.selected) changing.push_back(node.key);
        }
    }
    // With the same keyframes, only the nodes that changed and the ghost's old and new places are
    // drawn again: the ghost follows the playhead.
    QRegion changed;
    // The extra pixel covers a fractional x. With a reach of 15, a node at 100.4 spans 85.4 to
    // 115.4, and the rectangle takes 31 pixels from 85, up to 116.
    const auto around = [&](double x) {
        const int height = this->height();
        return QRect(static_cast<int>(std::floor(x - kNodeReach)), 0, static_cast<int>(std::ceil(2 * kNodeReach)) + 1,
                     height);
    };
    bool same = sameKeys && ghostX == ghostX_;
    if (sameKeys) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const Node& a = nodes[i];
            const Node& b = nodes_[i];
            if (a.x == b.x && a.selected == b.selected && a.locked == b.locked) continue;
            same = false;
            // The new place is drawn and the old one must be cleared, so both are marked.
            changed += around(a.x);
            changed += around(b.x);
        }
        if (ghostX != ghostX_) {
            if (ghostX) changed += around(*ghostX);
            if (ghostX_) changed += around(*ghostX_);
        }
    }
    ghostX_ = ghostX;
    nodes_ = std::move(nodes);
    // Starts after nodes_ is stored, since a tick reads the nodes through blendChangingNodes. A
    // new change replaces the list and starts the blend from the beginning.
    if (!changing.empty()) {
        changing_ = std::move(changing);
        selectionAnimation_.stop();
        selectionAnimation_.start();
    }
    if (same) return;
    if (sameKeys) {
        invalidateArea(changed);
    } else {
        invalidatePicture();
    }
}

void ReframeRailNodeLayer::invalidatePicture() {
    pictureValid_ = false;
    update();
}

// Areas add up in pictureDirty_ until the next paint, because Qt may merge several updates into
// one paint event.
void ReframeRailNodeLayer::invalidateArea(const QRegion& area) {
    pictureDirty_ += area;
    update(area);
}

// Looks the nodes up by key at each tick, so places come from the current content and keys no
// longer present are skipped.
void ReframeRailNodeLayer::blendChangingNodes() {
    QRegion changing;
    for (const Node& node : nodes_) {
        if (std::find(changing_.begin(), changing_.end(), node.key) == changing_.end()) continue;
        changing += QRect(static_cast<int>(std::floor(node.x - kNodeReach)), 0,
                          static_cast<int>(std::ceil(2 * kNodeReach)) + 1, height());
    }
    invalidateArea(changing);
}

void ReframeRailNodeLayer::drawNodes(QPainter& painter, const QRect& area) const {
    const double cy = height() / 2.0;
    // The ghost is drawn first, so a node at the same place covers it.
    if (ghostX_ && *ghostX_ + kNodeReach >= area.left() && *ghostX_ - kNodeReach <= area.right()) {
        ReframeNodeGhost().paint(painter, QPointF(*ghostX_, cy));
    }
    const bool blending = selectionAnimation_.state() == QAbstractAnimation::Running;
    const double settled = blending ? selectionAnimation_.currentValue().toDouble() : 1.0;
    // The binary search needs nodes_ in ascending x. It skips the nodes that end left of the area,
    // and the loop stops at the first that begins right of it, so a long rail costs little for a
    // small area.
    auto node = std::partition_point(nodes_.begin(), nodes_.end(),
                                     [&](const Node& n) { return n.x + kNodeReach < area.left(); });
    for (; node != nodes_.end() && node->x - kNodeReach <= area.right(); ++node) {
        const bool changed =
            blending && std::find(changing_.begin(), changing_.end(), node->key) != changing_.end();
        ReframeNode(node->selected, node->locked).paint(painter, QPointF(node->x, cy), changed ? settled : 1.0);
    }
}

// Brings the kept picture up to date, then copies it to the widget. It is rebuilt when it is
// invalid or doesn't cover the request, patched when parts are dirty, and otherwise used as it is.
void ReframeRailNodeLayer::paintEvent(QPaintEvent* event) {
    const QRect wanted = event->rect();
    if (!pictureValid_ || !pictureArea_.contains(wanted)) {
        // Keep what is visible now (a long rail is mostly scrolled away), and at least the request.
        const QRect area = visibleRegion().boundingRect().united(wanted).intersected(rect());
        const qreal ratio = devicePixelRatioF();
        // The image is sized in device pixels, 400 by 80 for a 200 by 40 area at ratio 2; setting
        // the ratio on it lets the drawing go on in widget units.
        picture_ = QImage(area.size() * ratio, QImage::Format_RGBA8888_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter picturePainter(&picture_);
        // Shifts widget coordinates so that the area's top left falls on the image's corner.
        picturePainter.translate(-area.topLeft());
        drawNodes(picturePainter, area);
        pictureArea_ = area;
        pictureValid_ = true;
        pictureDirty_ = QRegion();
        ++paintRuns_;
    } else if (!pictureDirty_.isEmpty()) {
        // Only the parts that changed are drawn again into the kept picture.
        QPainter picturePainter(&picture_);
        picturePainter.translate(-pictureArea_.topLeft());
        const QRegion dirty = pictureDirty_.intersected(pictureArea_);
        picturePainter.setClipRegion(dirty);
        // Source mode replaces pixels, so the transparent fill erases the old nodes; drawn over
        // them in the normal mode it would change nothing. The clip protects the clean parts
        // inside the bounding rectangle.
        picturePainter.setCompositionMode(QPainter::CompositionMode_Source);
        picturePainter.fillRect(dirty.boundingRect(), Qt::transparent);
        picturePainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawNodes(picturePainter, dirty.boundingRect());
        pictureDirty_ = QRegion();
        ++paintRuns_;
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(pictureArea_.topLeft(), picture_);
}

ReframeRailHitArea::ReframeRailHitArea(ReframeRail& rail, QWidget* parent) : QWidget(parent), rail_(rail) {
    setMouseTracking(false);
}

// Losing the mouse grab means that no release may follow, so the press is cancelled. When the
// press has already ended, cancelPointer finds no keyframe and does nothing.
bool ReframeRailHitArea::event(QEvent* event) {
    if (event->type() == QEvent::UngrabMouse) {
        rail_.cancelPointer();
    }
    return QWidget::event(event);
}

// Accepting the event keeps it from going on to the parent widget. Qt then sends the moves and the
// release to this area even when the pointer leaves it, which lets a drag run past its edges.
void ReframeRailHitArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    rail_.pressOnNode(*this, *event);
}

void ReframeRailHitArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    rail_.moveOnNode(*event);
}

void ReframeRailHitArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    rail_.releaseOnNode(*event);
}

}  // namespace orvelle
