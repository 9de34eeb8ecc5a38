#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>

#include "editors/paint/reframe_rail_painter.h"
#include "timeline/model/insta360_clip_settings.h"

// The layers the reframe rail stacks over its whole width: the painted spans, the nodes, and one
// hit area per keyframe. Only the rail uses them.

namespace orvelle {

class ReframeRail;

// The spans, repainted on every flow tick; nothing else of the rail follows the ticks.
class ReframeRailSpanLayer : public QWidget {
    Q_OBJECT
public:
    explicit ReframeRailSpanLayer(QWidget* parent);

    // Schedules a repaint only when the new painter draws differently.
    void setPainter(ReframeRailPainter painter);
    const std::optional<ReframeRailPainter>& painter() const { return painter_; }
    int paintRuns() const { return paintRuns_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ReframeRailPainter> painter_;
    int paintRuns_ = 0;
};

// The keyframe nodes and the ghost node. Keeps the picture of its visible part, so repaints that
// the span layer beneath causes only copy it; a change of selection blends the nodes' looks over
// 140 ms.
class ReframeRailNodeLayer : public QWidget {
    Q_OBJECT
public:
    struct Node {
        std::string key;
        double x = 0.0;
        bool selected = false;
        bool locked = false;
    };

    explicit ReframeRailNodeLayer(QWidget* parent);

    // Nodes in time order (x only grows).
    void setContent(std::optional<double> ghostX, std::vector<Node> nodes);
    const std::vector<Node>& nodes() const { return nodes_; }
    std::optional<double> ghostX() const { return ghostX_; }
    // How many times the nodes were drawn (not counting copies of the kept picture).
    int paintRuns() const { return paintRuns_; }
    QVariantAnimation* selectionAnimation() { return &selectionAnimation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawNodes(QPainter& painter, const QRect& area) const;
    void invalidatePicture();
    void invalidateArea(const QRegion& area);
    void blendChangingNodes();

    std::optional<double> ghostX_;
    std::vector<Node> nodes_;
    // Keys of the nodes whose selection changed last; they blend while the animation runs.
    std::vector<std::string> changing_;
    QVariantAnimation selectionAnimation_;
    QImage picture_;
    QRect pictureArea_;
    // Parts of the kept picture to draw again at the next paint.
    QRegion pictureDirty_;
    bool pictureValid_ = false;
    int paintRuns_ = 0;
};

// A keyframe's hit area: takes the pointer for the rail and shows the node's tooltip. Its object
// name is the keyframe's key.
class ReframeRailHitArea : public QWidget {
    Q_OBJECT
public:
    ReframeRailHitArea(ReframeRail& rail, QWidget* parent);

    // The keyframe as the host gave it.
    void setKeyframe(ReframeKeyframe::Ptr keyframe) { keyframe_ = std::move(keyframe); }
    const ReframeKeyframe::Ptr& keyframe() const { return keyframe_; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ReframeRail& rail_;
    ReframeKeyframe::Ptr keyframe_;
};

}  // namespace orvelle
