#pragma once

#include <string_view>

#include <QSizeF>

namespace orvelle {

// The size a catalogue overlay starts with on the picture (fractions of its width and height),
// fitted to how each one is drawn. The studio places new overlays at it; the library's tiles take
// the shape of the tall ones from it.
QSizeF defaultOverlaySize(std::string_view overlayId);

}  // namespace orvelle
