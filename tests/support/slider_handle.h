#pragma once

#include <QRect>

#include <optional>

class QSlider;

namespace orvelle::testing {

// Where the slider's style draws its handle now (or at `position`), in the slider's own
// coordinates: the spot a user presses to start a drag, or drags it to.
QRect sliderHandleRect(const QSlider* slider, std::optional<int> position = std::nullopt);

}  // namespace orvelle::testing
