#pragma once

#include <QString>

namespace orvelle {

// What the workspace tells the user when the open project could not be written. `reason` is the
// library's failure text; a closing full stop of it is not doubled.

// The snack bar shown when a save fails: "Could not save the project: <reason>."
QString saveFailedMessage(const QString& reason);

// The question before leaving a project that is not on disk: "Your current project could not be
// saved: <reason>. " followed by `consequence`.
QString unsavedProjectQuestion(const QString& reason, const QString& consequence);

}  // namespace orvelle
