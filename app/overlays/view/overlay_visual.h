#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "overlays/model/aviation_overlay_settings.h"
#include "overlays/model/overlay_catalog.h"
#include "overlays/model/stopwatch_overlay_data.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "text/model/text_clip_timing.h"
#include "text/model/text_overlay_data.h"

namespace orvelle {

class AviationGaugeVisual;
class MapOverlayView;
class PainterLayer;

// One overlay shown in the space it is given: the workspace's overlay cards and placed overlays,
// the tray cards, drag previews and the timeline's overlay rows all use it. It picks its painter
// by the definition's id through the overlay painter dispatch and shows it in its own repaint
// layer, filling the whole space; an aviation instrument goes through AviationGaugeVisual (kept
// square), and `map` through its own MapOverlayView, which leases the basemaps it shows. An id no
// painter draws (unknown, empty) gives an empty element that takes no space.
class OverlayVisual : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        OverlayDefinition definition{};
        AviationOverlaySettings::Ptr settings;
        bool compact = false;  // true only on the small tray cards
        TelemetrySnapshot::Ptr snapshot;
        TelemetryTrackPoints trackPoints;
        TelemetryAltitudePoints altitudePoints;
        // For the map view: true lets it build a missing basemap, false shows only existing ones.
        bool requestBasemaps = false;
        // For the map view: the open project's id, read when the map lays out (trays and drag
        // previews pass none).
        std::function<QString()> projectId;
        TextOverlayData::Ptr textData;
        StopwatchOverlayData::Ptr stopwatchData;
        std::optional<double> stopwatchTimeMs;
        std::optional<TextClipTiming> textTiming;
        // The height a text overlay's font size fraction is of; without one, twice the element's
        // height (200 when that is no positive finite number).
        std::optional<double> textReferenceHeight;
    };

    explicit OverlayVisual(QWidget* parent = nullptr);
    OverlayVisual(Fields fields, QWidget* parent = nullptr);
    ~OverlayVisual() override;

    // Rebuilds the content from new fields; a picture is drawn again only when its painter's
    // repaint test says so. The definition's id is copied: the caller's text need not outlive the call.
    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

    // True when nothing is shown (0 × 0).
    bool isEmpty() const;
    // The repaint layer of a painted overlay; null for an aviation instrument or an empty element.
    PainterLayer* layer() const;
    // The instrument's element, for an aviation id; else null.
    AviationGaugeVisual* gauge() const;
    // The map's element, for `map`; else null.
    MapOverlayView* mapView() const;

    // The text reference height an element `height` pixels high uses.
    static double textReferenceHeightFor(double height);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Content { empty, painted, gauge, measuredText, map };
    void rebuild();
    void setContent(Content content);

    Fields fields_;
    std::string id_;
    Content content_ = Content::empty;
    PainterLayer* layer_;
    AviationGaugeVisual* gauge_ = nullptr;
    MapOverlayView* map_ = nullptr;
};

}  // namespace orvelle
