#pragma once

#include <QString>

namespace orvelle {

// The application-data folder (projects, preferences, caches): the roaming Orvelle folder.
// Not created here.
QString appDataDirectory();

// The one way to name a folder inside the application-data folder, e.g. "telemetry_cache",
// "preferences", "map_cache". Not created here.
QString appDataSubdirectory(const QString& name);

// The local folder (native logs, session and crash records). Not created here.
QString localAppDataDirectory();

}  // namespace orvelle
