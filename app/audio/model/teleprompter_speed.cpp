/*
 * Estimates how long a script takes to read aloud and formats that time for display. Words divided
 * by words a minute give milliseconds, and the preset speeds supply the rate and its label.
 */
#include "audio/model/teleprompter_speed.h"

#include <QRegularExpression>

#include <cmath>

namespace orvelle {

QString teleprompterSpeedLabel(TeleprompterSpeed speed) {
    switch (speed) {
        case TeleprompterSpeed::slow:
            return QStringLiteral("Slow");
        case TeleprompterSpeed::fast:
            return QStringLiteral("Fast");
        case TeleprompterSpeed::normal:
            break;
    }
    // Also the answer for a value outside the enum, as in the rate below.
    return QStringLiteral("Normal");
}

int teleprompterSpeedWordsPerMinute(TeleprompterSpeed speed) {
    switch (speed) {
        case TeleprompterSpeed::slow:
            return 130;
        case TeleprompterSpeed::fast:
            return 200;
        case TeleprompterSpeed::normal:
            break;
    }
    return 160;
}

int teleprompterWordCount(const QString& script) {
    const QString trimmed = script.trimmed();
    if (trimmed.isEmpty()) {
        return 0;
    }
    // Static, so the pattern is built once and not at every count.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return static_cast<int>(trimmed.split(whiteSpace, Qt::SkipEmptyParts).size());
}

int64_t teleprompterReadTimeMs(const QString& script, int wordsPerMinute) {
    const int words = teleprompterWordCount(script);
    // Also keeps the division below from a zero or negative rate.
    if (words == 0 || wordsPerMinute < 1) {
        return 0;
    }
    // 400 words at 160 a minute are 2.5 minutes, or 150000 ms.
    return static_cast<int64_t>(std::llround(static_cast<double>(words) / wordsPerMinute * 60.0 * 1000.0));
}

QString teleprompterReadTimeText(int64_t readTimeMs) {
    // Negative times count as 0, and 59999 ms shows as "0:59".
    const int64_t totalSeconds = readTimeMs > 0 ? readTimeMs / 1000 : 0;
    const int64_t hours = totalSeconds / 3600;
    // 3729 s are 62 full minutes, which leaves 2 beside the hour.
    const int64_t minutes = totalSeconds / 60 % 60;
    const QString seconds = QStringLiteral("%1").arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0) {
        return QString::number(totalSeconds / 60) + QLatin1Char(':') + seconds;
    }
    return QString::number(hours) + QLatin1Char(':') + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')) +
           QLatin1Char(':') + seconds;
}

}  // namespace orvelle
