/*
 * Trims the slashes where two parts meet and puts one back; an empty part adds no separator.
 */
#include "core/path_join.h"

namespace orvelle {

QString joinPath(const QString& first, const QString& second) {
    if (first.isEmpty()) {
        return second;
    }
    if (second.isEmpty()) {
        return first;
    }
    QString head = first;
    // Stopping at one character preserves the root: "/" and "/usr" give "/usr".
    while (head.size() > 1 && head.endsWith(QLatin1Char('/'))) {
        head.chop(1);
    }
    qsizetype start = 0;
    while (start < second.size() && second.at(start) == QLatin1Char('/')) {
        ++start;
    }
    if (head == QLatin1String("/")) {
        return head + second.mid(start);
    }
    return head + QLatin1Char('/') + second.mid(start);
}

}  // namespace orvelle
