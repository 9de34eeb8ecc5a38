/*
 * Replaces whatever path and query the given origin carries with those of the status request.
 */
#include "updates/model/update_status_url.h"

#include <QUrlQuery>

namespace orvelle {

QUrl updateStatusUrl(const QString& base, const QString& channel, const QString& version) {
    QUrl url(base);
    url.setPath(QStringLiteral("/api/desktop/updates/status"));
    QUrlQuery query;
    const auto add = [&query](const QString& key, const QString& value) {
        // Encoded here because QUrlQuery leaves a "+" as it stands: version "1.2+3" is sent as
        // "1.2%2B3".
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("platform"), QStringLiteral("linux"));
    add(QStringLiteral("channel"), channel);
    add(QStringLiteral("currentVersion"), version);
    url.setQuery(query);
    return url;
}

}  // namespace orvelle
