#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "map/view/map_overlay_view_state.h"

namespace orvelle {

class MapOverlayPainter;

// The on-screen map overlay: on every layout it asks the basemap provider for the basemap that
// fits its size and settings (MapOverlayViewState) and paints MapOverlayPainter over it, filling
// the whole widget. Until a basemap arrives the painter draws its fallback.
class MapOverlayView : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        TelemetryTrackPoints trackPoints;
        TelemetrySnapshot::Ptr snapshot;
        MapOverlaySettings::Ptr settings;
        bool loadBasemap = false;
        // The open project's id, read at each layout; empty function or text: none.
        std::function<QString()> projectId;
    };

    struct Services {
        MapOverlayViewState::Clock nowMs;                 // empty: the steady clock
        MapOverlayViewState::ProviderSource provider;     // empty: MapBasemapProvider::shared()
        std::optional<double> devicePixelRatio;           // empty: the widget's own
    };

    explicit MapOverlayView(QWidget* parent = nullptr);
    MapOverlayView(Services services, QWidget* parent = nullptr);
    // Gives every lease back at once and abandons the pending build.
    ~MapOverlayView() override;

    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

    // The painter the next paint draws (null before the first layout with a size).
    const std::shared_ptr<const MapOverlayPainter>& painter() const { return painter_; }
    const MapOverlayViewState& state() const { return *state_; }
    // How many times the widget painted.
    int paintCount() const { return paintCount_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    Services services_;
    Fields fields_;
    std::shared_ptr<MapOverlayViewState> state_;
    std::shared_ptr<const MapOverlayPainter> painter_;
    int paintCount_ = 0;
};

}  // namespace orvelle
