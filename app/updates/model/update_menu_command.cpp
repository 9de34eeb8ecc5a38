/*
 * Runs the user's own update check from start to last dialog. The check's result is read from the
 * update state, and leads to a failure dialog, an up-to-date dialog or an installation with a
 * dialog of its own. Each path yields a future, and the caller's future finishes only after that
 * one has ended. Errors are turned into dialogs and never reach the caller through the future.
 */
#include "updates/model/update_menu_command.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include <memory>

#include "updates/model/update_state.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

QFuture<void> showSafely(const ShowUpdateDialog& showDialog, const QString& title, const QString& message) {
    try {
        return showDialog(title, message);
    } catch (...) {
        return QtFuture::makeReadyFuture();  // a dialog that cannot be shown is not the check's failure
    }
}

// Finishes `promise` however `step` ends (a dialog dismissed, refused or dropped).
void finishAfter(QFuture<void> step, const std::shared_ptr<QPromise<void>>& promise) {
    // The application is the context here, not the update state, so the promise still finishes if
    // that state is destroyed while a dialog is open.
    whenFutureEnds<void>(std::move(step), QCoreApplication::instance(), [promise](QFuture<void>) { promise->finish(); });
}

QFuture<void> afterInstall(UpdateState& updates, const ShowUpdateDialog& showDialog) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The installation outlasts this call, so the state is reached through a pointer that turns
    // null when it is destroyed.
    QPointer<UpdateState> alive(&updates);
    whenFutureEnds<bool>(updates.installUpdate(), &updates, [alive, showDialog, promise](QFuture<bool> done) {
        // Stays false when the future carries an error, so a refused and a failed installation
        // share the dialog below.
        bool started = false;
        try {
            started = takeFutureValue(std::move(done));
        } catch (...) {
        }
        QFuture<void> shown;
        if (started) {
            shown = showSafely(showDialog, QStringLiteral("Update Started"),
                               QStringLiteral("Installer opened. Complete installation and relaunch Orvelle."));
        } else {
            // Without a recorded error, or with the state gone, the fixed sentence is shown
            // instead.
            const std::optional<QString> error = alive ? alive->errorMessage() : std::nullopt;
            shown = showSafely(showDialog, QStringLiteral("Update Failed"),
                               error.value_or(QStringLiteral("Could not install the latest update.")));
        }
        finishAfter(shown, promise);
    });
    return promise->future();
}

}  // namespace

QFuture<void> handleCheckForUpdates(UpdateState& updates, ShowUpdateDialog showDialog) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QPointer<UpdateState> alive(&updates);
    whenFutureEnds<void>(updates.checkNow(), &updates, [alive, showDialog, promise](QFuture<void>) {
        // With the state gone there is nothing to report, but the promise must still finish or the
        // caller would wait on.
        if (!alive) {
            promise->finish();
            return;
        }
        const std::optional<UpdateStatusSnapshot>& status = alive->status();
        QFuture<void> next;
        // An error is shown only when there is no status at all; a status that is present decides
        // the outcome by itself.
        if (!status && alive->errorMessage()) {
            // Nothing is known: saying "up to date" would hide that the check failed.
            next = showSafely(showDialog, QStringLiteral("Update Check Failed"), *alive->errorMessage());
        } else if (!status || !status->updateAvailable) {
            // A status may lack a version or hold an empty one; the running version then stands
            // in, so the sentence always names one.
            const QString version = status && status->latestVersion && !status->latestVersion->isEmpty()
                                        ? *status->latestVersion
                                        : alive->currentVersion();
            next = showSafely(showDialog, QStringLiteral("You Are Up To Date"),
                              QStringLiteral("Orvelle v") + version + QStringLiteral(" is the latest available release."));
        } else {
            next = afterInstall(*alive, showDialog);
        }
        // Waits for the dialog, or for the whole installation branch with its dialog, before the
        // caller's future finishes.
        finishAfter(next, promise);
    });
    return promise->future();
}

}  // namespace orvelle
