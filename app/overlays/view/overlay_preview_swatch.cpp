/*
 * Turns a catalogue entry and its framing into a kept picture and copies that picture to the
 * screen on paint. setFields works out the design box, gets a content painter fed with sample
 * telemetry, hands it to kept_ and schedules a repaint only when something visible may have
 * changed. paintEvent and currentPicture both ask kept_ for the picture with the same size, pixel
 * ratio and drawer, so they share one cached result.
 */
#include "overlays/view/overlay_preview_swatch.h"

#include <QPainter>

#include "overlays/model/overlay_preview_samples.h"
#include "overlays/paint/overlay_painter_dispatch.h"
#include "overlays/paint/overlay_swatch_paint.h"
#include "painters/paint/map_overlay_preview_painter.h"
#include "text/model/text_overlay_style.h"

namespace orvelle {

namespace {

// The text's font size is this fraction of the design height.
constexpr double kTextFontShareOfHeight = 0.45;

const std::shared_ptr<const CanvasPainter>& mapPreviewPainter() {
    static const std::shared_ptr<const CanvasPainter> painter = std::make_shared<const MapOverlayPreviewPainter>();
    return painter;
}

}  // namespace

OverlayPreviewSwatch::OverlayPreviewSwatch(QWidget* parent) : OverlayPreviewSwatch(Fields{}, parent) {}

OverlayPreviewSwatch::OverlayPreviewSwatch(Fields fields, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFields(std::move(fields));
}

void OverlayPreviewSwatch::setFields(Fields fields) {
    // Compared before fields_ is overwritten below. Padding, frame and accent are applied by the
    // drawer around the painter, so the painter's own repaint test cannot notice them.
    const bool frameChanged = fields.padding != fields_.padding || fields.framed != fields_.framed ||
                              fields.definition.categoryId != fields_.definition.categoryId;
    // Painters' repaint tests compare shared records by identity, so a new copy on every call
    // would force a redraw; this one is kept until another stopwatch object arrives.
    if (fields.stopwatchData != fields_.stopwatchData || !swatchStopwatch_) {
        swatchStopwatch_ = swatchStopwatchData(fields.stopwatchData);
    }
    fields_ = std::move(fields);
    id_ = std::string(fields_.definition.id);
    fields_.definition.id = id_;

    const QSizeF designSize = overlaySwatchDesignSize(id_, fields_.stopwatchData);
    std::shared_ptr<const CanvasPainter> painter;
    if (id_ == "map") {
        painter = mapPreviewPainter();
    } else {
        std::optional<double> referenceHeight;
        if (id_ == "textOverlay") {
            // Dividing by the style's fraction cancels it out when the painter applies it: a
            // design height of 100 gives a 45-unit font whatever the default fraction is.
            referenceHeight = designSize.height() * kTextFontShareOfHeight / TextOverlayStyle().fontSizeFrac();
        }
        painter = painterForOverlay(overlayPreviewSampleAltitudeFor(fields_.definition.categoryId),
                                    overlayPreviewSettings(), id_, overlayPreviewSampleSnapshot(),
                                    {.stopwatchData = swatchStopwatch_,
                                     .stopwatchTimeMs = kOverlayPreviewStopwatchTimeMs,
                                     .textReferenceHeight = referenceHeight,
                                     .trackPoints = overlayPreviewSampleTrack()});
    }
    bool redraw = kept_.setPainter(std::move(painter));
    if (frameChanged || designSize != designSize_) {
        kept_.invalidate();
        redraw = true;
    }
    designSize_ = designSize;
    if (redraw) {
        update();
    }
}

KeptPainterPicture::Draw OverlayPreviewSwatch::drawer() const {
    // The callback reads the framing and design box when it runs, so it must not outlive this
    // swatch.
    return [this](Canvas& canvas, const CanvasPainter& painter, const QSizeF& size) {
        paintOverlaySwatch(canvas, size, &painter, designSize_, fields_.padding, fields_.framed,
                           overlayCategoryAccent(fields_.definition.categoryId));
    };
}

QImage OverlayPreviewSwatch::currentPicture() {
    return kept_.picture(QSizeF(size()), devicePixelRatioF(), drawer());
}

void OverlayPreviewSwatch::paintEvent(QPaintEvent*) {
    const QImage& picture = kept_.picture(QSizeF(size()), devicePixelRatioF(), drawer());
    if (picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture);
}

}  // namespace orvelle
