/*
 * Shows the map overlay in a widget. New fields, a new size or a finished basemap build each run
 * relayout, which asks the state for a basemap, wraps it in a painter and schedules a repaint if
 * the picture would differ. paintEvent draws the current painter and then lets the state give back
 * the leases it has replaced.
 */
#include "map/view/map_overlay_view.h"

#include <QPainter>
#include <QPointer>

#include "canvas/paint/canvas.h"
#include "map/paint/map_overlay_painter.h"

namespace orvelle {

MapOverlayView::MapOverlayView(QWidget* parent) : MapOverlayView(Services{}, parent) {}

MapOverlayView::MapOverlayView(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("mapOverlayView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The state can outlive the widget for a moment while a build's result is handled, so its
    // callback must not hold a plain pointer.
    const QPointer<MapOverlayView> self(this);
    state_ = std::make_shared<MapOverlayViewState>(MapOverlayViewState::Services{
        services_.nowMs, services_.provider, [self] {
            if (self) {
                self->relayout();
            }
        }});
}

MapOverlayView::~MapOverlayView() {
    state_->dispose();
}

void MapOverlayView::setFields(Fields fields) {
    fields_ = std::move(fields);
    relayout();
}

void MapOverlayView::resizeEvent(QResizeEvent*) {
    relayout();
}

void MapOverlayView::relayout() {
    // Fields set before the widget has a size are kept, and the first resize lays them out.
    if (width() <= 0 || height() <= 0) {
        return;
    }
    MapOverlayViewInputs inputs;
    inputs.trackPoints = fields_.trackPoints;
    inputs.snapshot = fields_.snapshot;
    inputs.settings = fields_.settings;
    inputs.loadBasemap = fields_.loadBasemap;
    if (fields_.projectId) {
        inputs.projectId = fields_.projectId();
    }
    const double ratio = services_.devicePixelRatio.value_or(devicePixelRatioF());
    MapBasemapPtr basemap = state_->layout(inputs, width(), height(), ratio);
    auto painter = std::make_shared<const MapOverlayPainter>(std::move(basemap), state_->displayTrack(fields_.trackPoints),
                                                             fields_.snapshot, fields_.settings);
    // When nothing visible changed, the new painter is dropped and no paint is scheduled.
    if (!painter_ || painter->needsRepaint(*painter_)) {
        painter_ = std::move(painter);
        update();
    }
}

void MapOverlayView::paintEvent(QPaintEvent*) {
    ++paintCount_;
    if (painter_) {
        QPainter qp(this);
        Canvas canvas(qp);
        painter_->paint(canvas, QSizeF(width(), height()));
    }
    // What this frame shows no longer needs the leases it replaced.
    state_->releaseRetiredLeases();
}

}  // namespace orvelle
