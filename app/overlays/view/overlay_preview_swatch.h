#pragma once

#include <memory>
#include <string>

#include <QMarginsF>
#include <QWidget>

#include "canvas/paint/kept_painter_picture.h"
#include "overlays/model/overlay_catalog.h"
#include "overlays/model/stopwatch_overlay_data.h"

namespace orvelle {

// A still, scaled preview of a catalogue entry drawn from the built-in sample telemetry: the
// overlay library's tiles and drag feedback, the timeline's overlay rows. The overlay is drawn in
// a design box of its own proportions, scaled uniformly to fit the swatch less its padding and
// centred; framed, over the tile decoration in the category's accent colour. Callers size it.
// The picture is kept and drawn again only when the content's repaint test, the size or the
// framing asks for it.
class OverlayPreviewSwatch : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        OverlayDefinition definition{};
        QMarginsF padding;
        bool framed = false;
        // The clip's stopwatch (its look; the markers are replaced by one start at 0).
        StopwatchOverlayData::Ptr stopwatchData;
    };

    explicit OverlayPreviewSwatch(QWidget* parent = nullptr);
    OverlayPreviewSwatch(Fields fields, QWidget* parent = nullptr);

    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

    // What the swatch draws: its content painter (null when the id has none), the design box.
    const std::shared_ptr<const CanvasPainter>& contentPainter() const { return kept_.painter(); }
    QSizeF designSize() const { return designSize_; }
    // How many times the picture has been drawn.
    int paintRuns() const { return kept_.paintRuns(); }
    // The picture as it would be shown now (drawn first when out of date).
    QImage currentPicture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KeptPainterPicture::Draw drawer() const;

    Fields fields_;
    std::string id_;
    StopwatchOverlayData::Ptr swatchStopwatch_;  // built once per stopwatch object handed in
    QSizeF designSize_;
    KeptPainterPicture kept_;
};

}  // namespace orvelle
