/*
 * Picks the web-service address anew on each call: the environment's override if
 * normalizedApiBaseUrl accepts it, otherwise the address compiled in.
 */
#include "main/model/api_base_url.h"

#include <QtDebug>

namespace orvelle {

#ifndef ORVELLE_DEFAULT_API_BASE_URL
#error "ORVELLE_DEFAULT_API_BASE_URL is set by the build (app/CMakeLists.txt)"
#endif

QString normalizedApiBaseUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isAllowedServiceUrl(url) || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return QString();
    }
    if (!url.path().isEmpty() && url.path() != QStringLiteral("/")) {
        return QString();
    }
    return url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
}

QString builtInApiBaseUrl() {
    return QStringLiteral(ORVELLE_DEFAULT_API_BASE_URL);
}

QString defaultApiBaseUrl() {
    const QString override = qEnvironmentVariable(apiBaseUrlVariable);
    // A blank variable counts as unset and causes no warning, unlike an address that is refused.
    if (override.trimmed().isEmpty()) {
        return builtInApiBaseUrl();
    }
    const QString normalized = normalizedApiBaseUrl(override);
    if (normalized.isEmpty()) {
        qWarning().noquote() << apiBaseUrlVariable << "is not an https origin (or http to a loopback host):" << override
                             << "- using" << builtInApiBaseUrl();
        return builtInApiBaseUrl();
    }
    return normalized;
}

}  // namespace orvelle
