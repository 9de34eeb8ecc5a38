#pragma once

#include <QString>

namespace orvelle {

// A character a stored name may keep as it is: a-z, A-Z, 0-9, "_" and "-".
bool isProjectFileNameCharacter(char32_t unit);

// The file stem of a project id: every UTF-16 unit outside a-z, A-Z, 0-9, "_" and "-" becomes one
// "_" (runs are not collapsed), so an id can never name a file outside the projects folder. Two
// ids can share a stem ("a/b" and "a:b"); files named by it say whose they are where that matters.
QString sanitizeProjectFileName(const QString& projectId);

}  // namespace orvelle
