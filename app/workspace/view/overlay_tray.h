#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "overlays/model/aviation_overlay_settings.h"
#include "overlays/model/overlay_catalog.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "workspace/view/hover_after_frame.h"

class QDrag;
class QHBoxLayout;
class QLabel;

namespace orvelle {

class OverlayVisual;
class StudioState;

// What the tray's cards preview: the studio's aviation settings and the current telemetry.
struct TrayTelemetry {
    AviationOverlaySettings::Ptr settings;
    TelemetrySnapshot::Ptr snapshot;
    TelemetryTrackPoints trackPoints;
    TelemetryAltitudePoints altitudeProfile;
};

// One overlay parked on the tray: its title and a thumbnail of its visual. Hovering shows the
// close button ("Disable overlay"); a click focuses the overlay in the side panel; a drag carries
// its id as plain text, with the card itself as the feedback while the card in the tray fades.
class TrayOverlayCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 224;
    static constexpr int kHeight = 172;
    using DragRunner = std::function<void(QDrag& drag)>;

    TrayOverlayCard(const OverlayDefinition& definition, StudioState& studio, QWidget* parent = nullptr);

    const OverlayDefinition& definition() const { return definition_; }
    void setTelemetry(const TrayTelemetry& telemetry);
    bool hovered() const { return hovered_; }
    QWidget* closeButton() const { return close_; }
    // Tests run the drag themselves; the real one runs QDrag::exec.
    void setDragRunner(DragRunner runner) { runDrag_ = std::move(runner); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);
    void startDrag(QPoint grabbedAt);

    OverlayDefinition definition_;
    StudioState& studio_;
    bool hovered_ = false;
    HoverAfterFrame hoverAfterFrame_{this, [this](bool hovered) { setHovered(hovered); }};
    std::optional<QPoint> pressAt_;
    QLabel* title_ = nullptr;
    QWidget* thumbnailBox_ = nullptr;
    OverlayVisual* thumbnail_ = nullptr;
    QWidget* close_ = nullptr;
    DragRunner runDrag_;
};

// The strip under the picture holding the overlays parked on the tray, 220 px high. Its top
// edge lights up while an overlay id is dragged over it; dropping one parks it there.
class OverlayTray : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 220;
    static constexpr int kCardGap = 10;

    explicit OverlayTray(StudioState& studio, QWidget* parent = nullptr);

    // The tray's cards for `overlays` (kept where the ids are unchanged).
    void setOverlays(const std::vector<OverlayDefinition>& overlays, const TrayTelemetry& telemetry);
    const std::vector<TrayOverlayCard*>& cards() const { return cards_; }
    bool dropHighlighted() const { return dropHover_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDropHover(bool hover);

    StudioState& studio_;
    QHBoxLayout* row_ = nullptr;
    std::vector<TrayOverlayCard*> cards_;
    bool dropHover_ = false;
};

}  // namespace orvelle
