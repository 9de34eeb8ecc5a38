#pragma once

#include <optional>
#include <string_view>

#include <QPointF>
#include <QSizeF>

#include "overlays/model/overlay_default_size.h"
#include "timeline/model/timeline_enums.h"

namespace orvelle {

// How one catalogue overlay appears in the studio: switched on or off, placed on the video picture
// or parked in the tray, and where and how large on the picture (fractions of its width and height,
// offset = top-left corner). A value: the studio replaces it whole.
struct OverlayUiState {
    bool enabled = false;
    OverlaySurface surface = OverlaySurface::tray;
    QPointF offset{0.05, 0.05};
    QSizeF size{0.2, 0.2};

    OverlayUiState copyWith(std::optional<bool> enabled = std::nullopt,
                            std::optional<OverlaySurface> surface = std::nullopt,
                            std::optional<QPointF> offset = std::nullopt,
                            std::optional<QSizeF> size = std::nullopt) const;

    bool operator==(const OverlayUiState&) const = default;
};

}  // namespace orvelle
