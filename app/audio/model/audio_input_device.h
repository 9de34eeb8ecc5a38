#pragma once

#include <QString>

namespace orvelle {

// One capture device as the recorder lists it. `id` is stable across runs and restarts of the
// sound system (it is what the preference file keeps); `label` is what the user reads and may be
// empty.
struct AudioInputDevice {
    QString id;
    QString label;

    bool operator==(const AudioInputDevice&) const = default;
};

}  // namespace orvelle
