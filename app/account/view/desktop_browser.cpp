/*
 * Returns an opener that hands http and https addresses to the desktop and answers false for every
 * other scheme.
 */
#include "account/view/desktop_browser.h"

#include <QDesktopServices>

namespace orvelle {

ExternalUrlOpener desktopBrowser() {
    return [](const QUrl& address) {
        const QString scheme = address.scheme().toLower();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
            return false;
        }
        return QDesktopServices::openUrl(address);
    };
}

}  // namespace orvelle
