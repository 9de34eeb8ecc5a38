/*
 * Checks that ISO 8601 text becomes milliseconds since 1970 in UTC. Text with a zone designator
 * names a fixed instant, text without one is read in the machine's local zone, and malformed text
 * gives no value.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/iso_date_time.h"

using orvelle::isoDateTimeToEpochMs;

TEST(IsoDateTime, InstantsWithZoneDesignator) {
    struct Case {
        const char* text;
        int64_t epochMs;
    };
    // The offset is subtracted to reach UTC: 12:00+02:00 and 05:30-0430 are both 10:00Z. The last
    // instant before 1970 gives -1, since cutting toward zero would move it to 0.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-05-01T10:00:00Z", 1714557600000},
        {"2024-05-01T10:00:00.1239Z", 1714557600123},  // fractions drop toward the past
        {"2024-05-01t10:00:00,5z", 1714557600500},
        {"2024-05-01 12:00:00+02:00", 1714557600000},
        {"2024-05-01T05:30-0430", 1714557600000},
        {"20240501T100000Z", 1714557600000},
        {"2024-05-01T10Z", 1714557600000},
        {"1969-12-31T23:59:59.9999Z", -1},
        {"2024-02-29T00:00:00Z", 1709164800000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isoDateTimeToEpochMs(c.text), c.epochMs) << c.text;
    }
}

TEST(IsoDateTime, WithoutZoneIsLocalTimeAndJunkIsNone) {
    // The expected value is built in the same local zone, so the test holds wherever it runs.
    const QDateTime local(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::LocalTime);
    EXPECT_EQ(isoDateTimeToEpochMs("2024-05-01T10:00:00.250"), local.toMSecsSinceEpoch() + 250);
    EXPECT_EQ(isoDateTimeToEpochMs("2024-05-01"), QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
    // Dates that do not exist, such as 29 February 2023, are refused and not rolled over into the
    // next month.
    for (const char* text : {"", "not a date", "2024-13-01", "2023-02-29", "2024-05-01T25:00:00Z", "2024-05-01T10:00:00Q",
                             "2024-05-01T10:00:00.Z", "2024-0501", "24-05-01", "2024-05-01T10:00:00Z trailing"}) {
        EXPECT_EQ(isoDateTimeToEpochMs(text), std::nullopt) << text;
    }
}
