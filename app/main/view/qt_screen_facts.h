#pragma once

#include "main/model/launch_window_options.h"

namespace orvelle {

// The screens and the cursor as the window system reports them (logical pixels).
class QtScreenFacts final : public ScreenFacts {
public:
    DisplayFacts primaryDisplay() override;
    std::vector<DisplayFacts> displays() override;
    QPointF cursorPosition() override;
};

}  // namespace orvelle
