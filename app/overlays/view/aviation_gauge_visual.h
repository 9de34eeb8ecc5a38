#pragma once

#include <string>

#include <QWidget>

#include "overlays/model/aviation_overlay_settings.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

class PainterLayer;

// One aviation instrument, square and as large as its space allows, centred, in its own repaint
// layer. An id that is not an aviation instrument shows nothing and takes no space.
class AviationGaugeVisual : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        std::string overlayId;
        TelemetrySnapshot::Ptr snapshot;
        AviationOverlaySettings::Ptr settings;
        bool compact = false;  // true only on the tray cards
    };

    explicit AviationGaugeVisual(QWidget* parent = nullptr);
    AviationGaugeVisual(Fields fields, QWidget* parent = nullptr);

    // Rebuilds the gauge's painter from new fields; the picture is drawn again only when the
    // gauge's repaint test says so.
    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

    // True when the id names no instrument (the element is empty, 0 × 0).
    bool isEmpty() const;
    PainterLayer& layer() const { return *layer_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLayer();

    Fields fields_;
    PainterLayer* layer_;
};

}  // namespace orvelle
