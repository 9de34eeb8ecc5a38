#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "editors/view/overlay_card_models.h"
#include "overlays/model/map_overlay_settings.h"

namespace orvelle {

class ChoiceChip;
class DataRangeSelector;
class SegmentedControl;
class SettingSlider;
class SpeedometerToggleRow;

// One colour swatch of a settings card: a 24 px circle of the colour at the layer opacity. The
// chosen one stands out by its cue: on the map card a 2.5 px white ring; on the gauge cards a 2 px
// white ring and a glow in its own colour (the widget then keeps a margin for the glow). The
// others have a 1 px ring of white at 24 %.
class MapTrailSwatch : public QAbstractButton {
    Q_OBJECT

public:
    enum class Cue { ring, ringAndGlow };

    MapTrailSwatch(uint32_t argb, QWidget* parent = nullptr, Cue cue = Cue::ring);

    uint32_t argb() const { return argb_; }
    bool chosen() const { return chosen_; }
    void setLook(double layerOpacity, bool chosen);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    int margin() const;

    uint32_t argb_;
    Cue cue_;
    double layerOpacity_ = 1.0;
    bool chosen_ = false;
};

// The body of the map overlay's settings card: view mode, route span (overview), follow zoom
// (follow), style, opacity, shape, route trail with its colouring, marker rotation and north
// arrow. The settings are the project's one MapOverlaySettings in the studio; every control hands
// StudioState::setMapSettings a new record with its one field changed. The route span is the
// selected map clip's data range, an undoable project edit.
//
// Built once and brought up to date in place whenever the studio or the project notifies, so a
// control in use (a slider being dragged) stays the same widget.
class MapSettingsCard : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<uint32_t, 6> kTrailColors{0xFF38BDF8u, 0xFFF97316u, 0xFF22C55Eu,
                                                          0xFFEF4444u, 0xFFFACC15u, 0xFFFFFFFFu};

    // `clipId`: the selected map clip whose route span the card edits.
    MapSettingsCard(OverlayCardModels models, std::string clipId, QWidget* parent = nullptr);

    void refresh();
    // Edits the route span of `clipId` from now on.
    void showClip(std::string clipId);

    SegmentedControl* viewSegments() const { return view_; }
    DataRangeSelector* routeSpan() const { return routeSpan_; }
    SettingSlider* zoomSlider() const { return zoom_; }
    QComboBox* styleMenu() const { return style_; }
    SettingSlider* opacitySlider() const { return opacity_; }
    ChoiceChip* shapeChip(MapOverlayShape shape) const { return shapes_[static_cast<std::size_t>(shape)]; }
    SpeedometerToggleRow* trailRow() const { return trail_; }
    ChoiceChip* trailModeChip(MapTrailColorMode mode) const { return trailModes_[static_cast<std::size_t>(mode)]; }
    QWidget* trailModeRow() const { return trailModeRow_; }
    QWidget* swatchRow() const { return swatchRow_; }
    MapTrailSwatch* swatch(int index) const { return swatches_.at(static_cast<std::size_t>(index)); }
    SpeedometerToggleRow* markerRow() const { return marker_; }
    SpeedometerToggleRow* northArrowRow() const { return northArrow_; }

private:
    const MapOverlaySettings& shown() const;
    void write(const MapOverlaySettings::Changes& changes);
    bool routeSpanApplies() const;

    OverlayCardModels models_;
    std::string clipId_;
    SegmentedControl* view_ = nullptr;
    DataRangeSelector* routeSpan_ = nullptr;
    SettingSlider* zoom_ = nullptr;
    QComboBox* style_ = nullptr;
    SettingSlider* opacity_ = nullptr;
    std::array<ChoiceChip*, 3> shapes_{};
    SpeedometerToggleRow* trail_ = nullptr;
    QWidget* trailModeRow_ = nullptr;
    std::array<ChoiceChip*, 2> trailModes_{};
    QWidget* swatchRow_ = nullptr;
    std::array<MapTrailSwatch*, 6> swatches_{};
    SpeedometerToggleRow* marker_ = nullptr;
    SpeedometerToggleRow* northArrow_ = nullptr;
};

}  // namespace orvelle
