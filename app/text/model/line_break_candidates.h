#pragma once

#include <QString>
#include <QStringList>

namespace orvelle {

// The ways of breaking a one-line text into two lines that a preview fit tries, in order: at each
// whitespace run (removed) and after each dash ("-", "–", "—", kept at the end of the first line),
// both sides trimmed and neither empty; when none exists and the text has 10 or more code points,
// after its first half of code points (never inside a surrogate pair). Duplicates are kept: the
// caller keeps the best.
QStringList lineBreakCandidates(const QString& text);

}  // namespace orvelle
