/*
 * Shows one overlay through one of three child widgets: a painter layer, an aviation gauge or a
 * map view. New fields go through setFields to rebuild, which picks the child by id and feeds it,
 * and setContent then shows that child, hides the others and sets the size policy. The layer
 * exists from construction, while the gauge and map are created on first use and kept hidden
 * afterwards for reuse. content_ records the current choice, and the accessors and resizeEvent
 * depend on it.
 */
#include "overlays/view/overlay_visual.h"

#include <cmath>

#include "canvas/view/painter_layer.h"
#include "map/view/map_overlay_view.h"
#include "overlays/paint/overlay_painter_dispatch.h"
#include "overlays/view/aviation_gauge_visual.h"

namespace orvelle {

OverlayVisual::OverlayVisual(QWidget* parent) : OverlayVisual(Fields{}, parent) {}

OverlayVisual::OverlayVisual(Fields fields, QWidget* parent) : QWidget(parent), layer_(new PainterLayer(this)) {
    setFields(std::move(fields));
}

OverlayVisual::~OverlayVisual() = default;

double OverlayVisual::textReferenceHeightFor(double height) {
    // A height of 90 gives 180. Zero, negative, NaN and infinite heights, and a doubling that
    // overflows, fall back to the default, so the font size never comes from an unusable number.
    const double doubled = height * 2.0;
    return std::isfinite(doubled) && doubled > 0.0 ? doubled : kDefaultTextReferenceHeight;
}

void OverlayVisual::setFields(Fields fields) {
    fields_ = std::move(fields);
    // The string is built in full before id_ is replaced, so this also works when the incoming id
    // already refers to id_, as in setFields(fields()).
    id_ = std::string(fields_.definition.id);
    fields_.definition.id = id_;
    rebuild();
}

void OverlayVisual::rebuild() {
    if (isAviationGaugeId(id_)) {
        if (!gauge_) {
            gauge_ = new AviationGaugeVisual(this);
            // resizeEvent reaches only children that already exist, so one created later must take
            // the current size here.
            gauge_->setGeometry(rect());
        }
        gauge_->setFields(
            {.overlayId = id_, .snapshot = fields_.snapshot, .settings = fields_.settings, .compact = fields_.compact});
        // Drops the previous painter, so the hidden layer does not hold on to an overlay that is
        // no longer shown.
        layer_->setPainter(nullptr);
        setContent(Content::gauge);
        return;
    }
    if (id_ == "map") {
        if (!map_) {
            map_ = new MapOverlayView(this);
            map_->setGeometry(rect());
        }
        map_->setFields({.trackPoints = fields_.trackPoints,
                         .snapshot = fields_.snapshot,
                         .settings = fields_.settings ? fields_.settings->mapSettings() : nullptr,
                         .loadBasemap = fields_.requestBasemaps,
                         .projectId = fields_.projectId});
        layer_->setPainter(nullptr);
        setContent(Content::map);
        return;
    }
    // True only while the height has to be derived from this widget; an explicit reference height
    // makes the text an ordinary painted overlay that resizing does not rebuild.
    const bool measuredText = id_ == "textOverlay" && !fields_.textReferenceHeight;
    std::shared_ptr<const CanvasPainter> painter = painterForOverlay(
        fields_.altitudePoints, fields_.settings, id_, fields_.snapshot,
        {.stopwatchData = fields_.stopwatchData,
         .stopwatchTimeMs = fields_.stopwatchTimeMs,
         .textReferenceHeight = measuredText ? textReferenceHeightFor(height()) : fields_.textReferenceHeight,
         .textData = fields_.textData,
         .textTiming = fields_.textTiming,
         .trackPoints = fields_.trackPoints});
    const bool empty = !painter;
    layer_->setPainter(std::move(painter));
    setContent(empty ? Content::empty : measuredText ? Content::measuredText : Content::painted);
}

void OverlayVisual::setContent(Content content) {
    content_ = content;
    layer_->setVisible(content == Content::painted || content == Content::measuredText);
    if (gauge_) {
        gauge_->setVisible(content == Content::gauge);
    }
    if (map_) {
        map_->setVisible(content == Content::map);
    }
    // With the zero size hints below, Fixed makes an empty element collapse to nothing, while
    // Expanding lets any other content fill the space and still shrink freely.
    setSizePolicy(content == Content::empty ? QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed)
                                            : QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    updateGeometry();
}

bool OverlayVisual::isEmpty() const {
    return content_ == Content::empty;
}

PainterLayer* OverlayVisual::layer() const {
    return content_ == Content::painted || content_ == Content::measuredText ? layer_ : nullptr;
}

AviationGaugeVisual* OverlayVisual::gauge() const {
    // The widget may still exist, hidden, from an earlier id, so the content decides and not the
    // pointer.
    return content_ == Content::gauge ? gauge_ : nullptr;
}

MapOverlayView* OverlayVisual::mapView() const {
    return content_ == Content::map ? map_ : nullptr;
}

QSize OverlayVisual::sizeHint() const {
    return QSize(0, 0);
}

QSize OverlayVisual::minimumSizeHint() const {
    return QSize(0, 0);
}

void OverlayVisual::resizeEvent(QResizeEvent*) {
    layer_->setGeometry(rect());
    if (gauge_) {
        gauge_->setGeometry(rect());
    }
    if (map_) {
        map_->setGeometry(rect());
    }
    // A text overlay without a reference height measures its space on every layout.
    if (content_ == Content::measuredText) {
        // The reference height is fixed when the painter is built: growing from 90 to 120 pixels
        // must move it from 180 to 240.
        rebuild();
    }
}

}  // namespace orvelle
