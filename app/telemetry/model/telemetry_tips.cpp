/*
 * Asks the opener for the tips page and turns a failure into a notice. A failure arrives either as
 * a throw from the call itself or in the outcome of its future, and both paths finish the one
 * promise the caller waits on.
 */
#include "telemetry/model/telemetry_tips.h"

#include <QCoreApplication>
#include <QPointer>

#include <exception>
#include <memory>
#include <utility>

#include "analytics/model/desktop_analytics.h"
#include "core/failure_text.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"

namespace orvelle {

QFuture<void> openTelemetryTips(QObject* context, DesktopAnalytics* analytics, WebPageOpener& opener,
                                TelemetryNotice notice) {
    if (analytics) {
        analytics->track("tips_link_clicked", {{"tips_path", kTelemetryTipsPath}});
    }
    auto promise = startedPromise<void>();
    // The screen may be destroyed while the request is pending; this pointer then reads null and
    // the notice is dropped.
    const QPointer<QObject> screen(context);
    const auto show = [screen, notice](const QString& text) {
        if (screen && notice) {
            notice(text);
        }
    };
    const auto failed = [show](const std::exception_ptr& error) {
        show(QStringLiteral("Could not open telemetry tips: ") + failureText(error));
    };
    QFuture<bool> opened;
    try {
        opened = opener.openWebPath(QString::fromLatin1(kTelemetryTipsPath));
    } catch (...) {
        failed(std::current_exception());
        promise->finish();
        return promise->future();
    }
    // Without a screen the application object receives the outcome, so the promise is still
    // finished though no notice can show.
    QObject* const receiver = context ? context : QCoreApplication::instance();
    whenFutureEnds<bool>(opened, receiver, [promise, show, failed, &opener](QFuture<bool> outcome) {
        try {
            if (!takeFutureValue(outcome)) {
                // An empty error text counts as none, so the fixed sentence replaces a blank
                // notice.
                const std::optional<QString> error = opener.lastErrorText();
                show(error && !error->isEmpty() ? *error : QString::fromLatin1(kTelemetryTipsFailed));
            }
        } catch (...) {
            failed(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

}  // namespace orvelle
