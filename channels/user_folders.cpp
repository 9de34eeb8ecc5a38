/*
 * Builds both folder paths by one rule: the first variable, else the second, else a folder under
 * the home directory, with /Orvelle appended to the result.
 */
#include "channels/user_folders.h"

#include <QDir>

namespace orvelle::channels {

namespace {

QString fromEnvironment(const char* windowsName, const char* xdgName, const char* homeRelative) {
    QString base = qEnvironmentVariable(windowsName);
    // A variable set to an empty string counts as unset.
    if (base.isEmpty()) {
        base = qEnvironmentVariable(xdgName);
    }
    if (base.isEmpty()) {
        base = QDir::homePath() + QLatin1Char('/') + QLatin1String(homeRelative);
    }
    // A base of /data/ gives /data/Orvelle, without a doubled separator.
    return QDir::cleanPath(base + QLatin1String("/Orvelle"));
}

}  // namespace

QString roamingOrvelleFolder() { return fromEnvironment("APPDATA", "XDG_DATA_HOME", ".local/share"); }

QString localOrvelleFolder() { return fromEnvironment("LOCALAPPDATA", "XDG_STATE_HOME", ".local/state"); }

}  // namespace orvelle::channels
