#pragma once

#include <QRect>

class QSlider;

namespace orvelle::testing {

// Where the slider's style draws its handle now, in the slider's own coordinates: the spot a
// user presses to start a drag.
QRect sliderHandleRect(const QSlider* slider);

}  // namespace orvelle::testing
