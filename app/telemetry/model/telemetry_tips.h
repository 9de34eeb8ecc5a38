#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvelle {

class DesktopAnalytics;

// The site path of the telemetry capture tips.
inline constexpr const char* kTelemetryTipsPath = "/docs/gopro-telemetry-capture-tips";
inline constexpr const char* kTelemetryTipsFailed = "Could not open telemetry tips.";

// Opens a page of the maker's web site in the user's browser: the account service's two calls.
class WebPageOpener {
public:
    virtual ~WebPageOpener() = default;
    // True when the page was opened; false leaves lastErrorText set (or none). A path begins
    // with "/".
    virtual QFuture<bool> openWebPath(const QString& path) = 0;
    virtual std::optional<QString> lastErrorText() const = 0;
};

// Shows a brief notice on the calling screen.
using TelemetryNotice = std::function<void(const QString& text)>;

// Opens the telemetry capture tips: sends "tips_link_clicked" with the path when there is a
// usage-event sink, asks the opener for the page, and when that fails while `context` (the screen)
// still exists shows a notice: the opener's error text or "Could not open telemetry tips.", or for
// an error "Could not open telemetry tips: " and its text. Completes when the attempt has; never
// fails. `opener` must outlive the attempt.
QFuture<void> openTelemetryTips(QObject* context, DesktopAnalytics* analytics, WebPageOpener& opener,
                                TelemetryNotice notice);

}  // namespace orvelle
