/*
 * Asks the slider's own style for the handle's rectangle, using an option filled with the slider's
 * range and orientation.
 */
#include "support/slider_handle.h"

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace orvelle::testing {

QRect sliderHandleRect(const QSlider* slider, std::optional<int> position) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    // A given position replaces both values in the option only; the slider itself does not move.
    option.sliderPosition = position.value_or(slider->sliderPosition());
    option.sliderValue = position.value_or(slider->value());
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

}  // namespace orvelle::testing
