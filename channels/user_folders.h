#pragma once

#include <QString>

namespace orvelle::channels {

// The per-user Orvelle folders. Both deliverables need them (the program writes session and
// crash records that the application later reads), so their rules live here once.
// Neither function creates the folder.

// Projects, preferences, caches: $APPDATA/Orvelle when APPDATA is set, else
// $XDG_DATA_HOME/Orvelle (default ~/.local/share/Orvelle).
QString roamingOrvelleFolder();

// Native logs and diagnostics: $LOCALAPPDATA/Orvelle when LOCALAPPDATA is set, else
// $XDG_STATE_HOME/Orvelle (default ~/.local/state/Orvelle).
QString localOrvelleFolder();

}  // namespace orvelle::channels
