#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "overlays/model/overlay_settings_enums.h"

namespace orvelle {

// Settings of the map overlay. Held as a shared immutable object: the map card and the map
// painter compare the settings by identity.
class MapOverlaySettings {
public:
    using Ptr = std::shared_ptr<const MapOverlaySettings>;

    struct Changes {
        std::optional<MapStyleId> style;
        std::optional<MapViewMode> mode;
        std::optional<int> followZoom;
        std::optional<MapOverlayShape> shape;
        std::optional<double> layerOpacity;
        std::optional<bool> showTrail;
        std::optional<MapTrailColorMode> trailColorMode;
        std::optional<uint32_t> trailColor;
        std::optional<bool> markerHeadingRotate;
        std::optional<bool> showNorthArrow;
    };

    MapOverlaySettings() = default;

    MapStyleId style() const { return style_; }
    MapViewMode mode() const { return mode_; }
    // Map zoom level used in follow mode; kept in [11, 18] when read from JSON.
    int followZoom() const { return followZoom_; }
    MapOverlayShape shape() const { return shape_; }
    // Kept in [0, 1] when read from JSON.
    double layerOpacity() const { return layerOpacity_; }
    bool showTrail() const { return showTrail_; }
    MapTrailColorMode trailColorMode() const { return trailColorMode_; }
    // ARGB, used when trailColorMode is solid.
    uint32_t trailColor() const { return trailColor_; }
    bool markerHeadingRotate() const { return markerHeadingRotate_; }
    bool showNorthArrow() const { return showNorthArrow_; }

    // A new object with the given members replaced as given; nothing is limited here.
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    // Never fails: a missing key, null, a wrongly typed value or an unknown name gives the
    // default, followZoom is clamped to [11, 18] and layerOpacity to [0, 1]. Anything but an
    // object gives the default settings.
    static Ptr fromJson(const Json& object);

    bool operator==(const MapOverlaySettings&) const = default;

private:
    MapStyleId style_ = MapStyleId::streets;
    MapViewMode mode_ = MapViewMode::overview;
    int followZoom_ = 15;
    MapOverlayShape shape_ = MapOverlayShape::rounded;
    double layerOpacity_ = 1.0;
    bool showTrail_ = true;
    MapTrailColorMode trailColorMode_ = MapTrailColorMode::speed;
    uint32_t trailColor_ = 0xFF38BDF8u;
    bool markerHeadingRotate_ = true;
    bool showNorthArrow_ = false;
};

// The labels shown in the map settings card.
std::string_view labelOf(MapStyleId style);
std::string_view labelOf(MapViewMode mode);
std::string_view labelOf(MapOverlayShape shape);
std::string_view labelOf(MapTrailColorMode mode);

}  // namespace orvelle
