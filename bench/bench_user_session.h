#pragma once

#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"

namespace orvelle {

// Every per-user folder of the program inside `folder` and the web service at a closed local
// port, so a bench touches neither the user's own files nor the network.
inline void useBenchUserFolders(const QTemporaryDir& folder) {
    qputenv("HOME", folder.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")).toUtf8());
    qputenv("APPDATA", folder.filePath(QStringLiteral("data")).toUtf8());
    qputenv("LOCALAPPDATA", folder.filePath(QStringLiteral("state")).toUtf8());
    qputenv("ORVELLE_API_BASE_URL", "http://127.0.0.1:9");
}

// The analytics model the studio's models need, holding its events for an hour so a bench run
// never sends them.
inline std::unique_ptr<DesktopAnalytics> holdingBenchAnalytics(HttpClientFactory& clients) {
    DesktopAnalyticsOptions options;
    options.flushDelay = std::chrono::hours(1);
    return std::make_unique<DesktopAnalytics>(clients, options);
}

}  // namespace orvelle
