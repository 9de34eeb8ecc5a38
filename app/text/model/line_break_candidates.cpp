/*
 * Finds the separators in a text and builds one two-line candidate for each that leaves text on
 * both sides. Only when that yields nothing is a long enough text cut in the middle.
 */
#include "text/model/line_break_candidates.h"

#include <QRegularExpression>

namespace orvelle {

QStringList lineBreakCandidates(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("\\s+|[-\u2013\u2014]"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList candidates;
    auto matches = separators.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // A dash stays on the first line while whitespace is dropped. "a - b" has three matches
        // and gives "a" over "- b", then "a -" over "b" twice.
        const bool dash = !match.captured(0).at(0).isSpace();
        const qsizetype firstEnd = dash ? match.capturedEnd(0) : match.capturedStart(0);
        const QString first = text.left(firstEnd).trimmed();
        const QString second = text.mid(match.capturedEnd(0)).trimmed();
        if (!first.isEmpty() && !second.isEmpty()) {
            candidates << first + QLatin1Char('\n') + second;
        }
    }
    if (!candidates.isEmpty()) {
        return candidates;
    }
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() < 10) {
        return candidates;
    }
    // Split by code points, so a character outside the basic plane is never cut in half.
    const qsizetype half = codePoints.size() / 2;
    // With an odd count the second line gets the extra code point: 11 split into 5 and 6.
    candidates << QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), half) +
                      QLatin1Char('\n') +
                      QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + half),
                                        codePoints.size() - half);
    return candidates;
}

}  // namespace orvelle
