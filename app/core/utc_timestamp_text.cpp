/*
 * Splits the time into whole seconds, which Qt prints, and a fraction appended by hand.
 */
#include "core/utc_timestamp_text.h"

#include <QDateTime>

namespace orvelle {

QString utcTimestampText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const int64_t micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    // Floor division, so an instant before 1970 still splits into a whole second and a fraction.
    int64_t seconds = micros / 1'000'000;
    int64_t fraction = micros % 1'000'000;
    // One microsecond before 1970 splits into 0 and -1, which become -1 and 999999:
    // 1969-12-31T23:59:59.999999Z.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    const QString whole = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Zero padding keeps the digits at their place: a fraction of 5000 prints "005", 5001 prints
    // "005001".
    const QString digits = fraction % 1000 == 0 ? QStringLiteral("%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'))
                                                : QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
    return whole + QLatin1Char('.') + digits + QLatin1Char('Z');
}

}  // namespace orvelle
