/*
 * Shows one aviation instrument as a centred square layer. setFields builds the painter, and an id
 * without an instrument yields a null one, which hides the layer and fixes the widget at its zero
 * size hint. The layer's painter is the one record of emptiness, and the height queries read it.
 */
#include "overlays/view/aviation_gauge_visual.h"

#include <algorithm>

#include "canvas/view/painter_layer.h"
#include "overlays/paint/overlay_painter_dispatch.h"

namespace orvelle {

AviationGaugeVisual::AviationGaugeVisual(QWidget* parent) : AviationGaugeVisual(Fields{}, parent) {}

AviationGaugeVisual::AviationGaugeVisual(Fields fields, QWidget* parent)
    : QWidget(parent), layer_(new PainterLayer(this)) {
    setFields(std::move(fields));
}

void AviationGaugeVisual::setFields(Fields fields) {
    fields_ = std::move(fields);
    std::shared_ptr<const CanvasPainter> painter =
        aviationGaugePainterFor(fields_.compact, fields_.overlayId, fields_.settings, fields_.snapshot);
    // Must be read before the move below, which leaves the pointer null.
    const bool empty = !painter;
    layer_->setPainter(std::move(painter));
    layer_->setVisible(!empty);
    setSizePolicy(empty ? QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed)
                        : QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    // The height answers depend on the new painter, so the layout has to ask again.
    updateGeometry();
}

bool AviationGaugeVisual::isEmpty() const {
    return !layer_->painter();
}

QSize AviationGaugeVisual::sizeHint() const {
    return QSize(0, 0);
}

QSize AviationGaugeVisual::minimumSizeHint() const {
    return QSize(0, 0);
}

bool AviationGaugeVisual::hasHeightForWidth() const {
    return !isEmpty();
}

int AviationGaugeVisual::heightForWidth(int width) const {
    return isEmpty() ? 0 : width;
}

void AviationGaugeVisual::resizeEvent(QResizeEvent*) {
    placeLayer();
}

void AviationGaugeVisual::placeLayer() {
    const int side = std::min(width(), height());
    // A 300 × 200 widget gets a 200 square at x 50, y 0.
    layer_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

}  // namespace orvelle
