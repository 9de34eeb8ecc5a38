/*
 * Turns QPainter calls into a list of entries instead of pixels. QPainter fetches the engine from
 * the device, passes it state changes through `updateState`, then calls a draw method for each
 * primitive. The engine keeps the last state it was given, maps the primitive's bounds to device
 * pixels and appends an entry stamped with that state. Entries pile up over successive painters,
 * since `begin` clears nothing.
 */
#include "support/paint_op_log.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTextItem>

namespace orvelle::testing {

class PaintOpLog::Engine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating transforms, gradients or opacity itself,
    // so primitives arrive in the painter's own coordinates.
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the parts flagged dirty are read; the others must keep their earlier values, as a
    // change of brush says nothing about the pen.
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyTransform) {
            transform_ = state.transform();
        }
        if (state.state() & QPaintEngine::DirtyPen) {
            // An invalid colour marks the absence of a pen, which no real colour can be mistaken
            // for.
            pen_ = state.pen().style() == Qt::NoPen ? QColor() : state.pen().color();
            penWidth_ = state.pen().widthF();
        }
        if (state.state() & QPaintEngine::DirtyBrush) {
            brush_ = state.brush().style() == Qt::SolidPattern ? state.brush().color() : QColor();
        }
        if (state.state() & QPaintEngine::DirtyOpacity) {
            opacity_ = state.opacity();
        }
        if (state.state() & QPaintEngine::DirtyClipEnabled) {
            clipped_ = state.isClipEnabled();
        }
        // Comes after the enabled flag, so a new clip shape decides when both change together.
        if (state.state() & (QPaintEngine::DirtyClipPath | QPaintEngine::DirtyClipRegion)) {
            clipped_ = state.clipOperation() != Qt::NoClip;
        }
    }

    // Paths and polygons are mapped before their bounds are taken, so a turned shape keeps its own
    // bounds rather than those of its turned box.
    void drawPath(const QPainterPath& path) override { addMapped("path", transform_.map(path).boundingRect()); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
        addMapped("polygon", transform_.map(QPolygonF(QList<QPointF>(points, points + count))).boundingRect());
    }
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            add("rects", rects[i]);
        }
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            add("rects", QRectF(rects[i]));
        }
    }
    void drawEllipse(const QRectF& rect) override { add("ellipse", rect); }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            // A line drawn leftwards or upwards would otherwise give a negative width or height.
            addMapped("lines", QRectF(transform_.map(lines[i].p1()), transform_.map(lines[i].p2())).normalized());
        }
    }
    void drawPoints(const QPointF* points, int count) override {
        for (int i = 0; i < count; ++i) {
            add("points", QRectF(points[i], QSizeF(0.0, 0.0)));
        }
    }
    void drawPixmap(const QRectF& rect, const QPixmap&, const QRectF&) override { add("pixmap", rect); }
    void drawImage(const QRectF& rect, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        add("image", rect);
    }
    void drawTextItem(const QPointF& point, const QTextItem& item) override {
        // The point lies on the baseline, so the box starts an ascent above it: baseline 50,
        // ascent 12 and descent 3 give a top of 38 and a height of 15.
        add("text", QRectF(point.x(), point.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        ops.back().text = item.text();
    }

    std::vector<Op> ops;

private:
    void add(const char* kind, const QRectF& local) { addMapped(kind, transform_.mapRect(local)); }
    void addMapped(const char* kind, const QRectF& device) {
        ops.push_back({QString::fromLatin1(kind), device, pen_, brush_, penWidth_, QString(), clipped_, opacity_});
    }

    QTransform transform_;
    QColor pen_;
    QColor brush_;
    double penWidth_ = 0.0;
    bool clipped_ = false;
    double opacity_ = 1.0;
};

PaintOpLog::PaintOpLog(const QSize& size) : size_(size), engine_(std::make_unique<Engine>()) {}

// Defined here because `unique_ptr` needs the complete `Engine` to delete it.
PaintOpLog::~PaintOpLog() = default;

// The list behind the reference grows with later painting, which may leave references to its
// elements dangling; `opsOfKind` gives copies.
const std::vector<PaintOpLog::Op>& PaintOpLog::ops() const {
    return engine_->ops;
}

std::vector<PaintOpLog::Op> PaintOpLog::opsOfKind(const QString& kind) const {
    std::vector<Op> found;
    for (const Op& op : engine_->ops) {
        if (op.kind == kind) {
            found.push_back(op);
        }
    }
    return found;
}

QPaintEngine* PaintOpLog::paintEngine() const {
    return engine_.get();
}

int PaintOpLog::metric(PaintDeviceMetric metric) const {
    switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmWidthMM:
            // 254 / 960 is 25.4 mm per inch over 96 dots per inch in whole numbers: 960 pixels
            // give 254 mm, and fractions are dropped.
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmNumColors:
            return 0;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
    }
}

}  // namespace orvelle::testing
