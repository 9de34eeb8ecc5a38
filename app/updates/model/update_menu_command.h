#pragma once

#include <QFuture>
#include <QString>

#include <functional>

namespace orvelle {

class UpdateState;

// Shows a native message box with a title and a message; completes when it has been dismissed
// (or could not be shown).
using ShowUpdateDialog = std::function<QFuture<void>(const QString& title, const QString& message)>;

// The native "Check for Updates..." command: one check, then "Update Check Failed" when it failed
// with nothing known, "You Are Up To Date" when no newer release is offered, else the
// installation with "Update Started" or "Update Failed". Completes when the dialog has been
// dismissed. UI thread; `updates` outlives the command.
QFuture<void> handleCheckForUpdates(UpdateState& updates, ShowUpdateDialog showDialog);

}  // namespace orvelle
