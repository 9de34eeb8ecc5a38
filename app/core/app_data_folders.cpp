/*
 * Finds the application's data folders by asking the channels functions on each call; no path is
 * cached, and subfolders are joined onto the roaming one.
 */
#include "core/app_data_folders.h"

#include "channels/user_folders.h"
#include "core/path_join.h"

namespace orvelle {

QString appDataDirectory() { return channels::roamingOrvelleFolder(); }

QString appDataSubdirectory(const QString& name) { return joinPath(appDataDirectory(), name); }

QString localAppDataDirectory() { return channels::localOrvelleFolder(); }

}  // namespace orvelle
