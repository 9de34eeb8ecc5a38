#pragma once

#include <QString>
#include <QUrl>

namespace orvelle {

// The update service's status address on the origin `base` (a trailing "/" adds no empty path
// segment): "/api/desktop/updates/status" with the platform, `channel` and `version` as its
// query, each value percent-encoded on its own.
QUrl updateStatusUrl(const QString& base, const QString& channel, const QString& version);

}  // namespace orvelle
