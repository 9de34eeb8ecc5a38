/*
 * Reads the text left to right with one shared position, then turns the collected fields into an
 * instant. Early separators fix the form of what follows: a dash after the year demands one before
 * the day, and a colon after the hour means minutes and seconds need colons too. Bytes left
 * unconsumed at the end make the whole text invalid. With a zone the instant comes from plain
 * calendar arithmetic; without one it goes through Qt's local time.
 */
#include "core/iso_date_time.h"

#include <QDateTime>

namespace orvelle {

namespace {

// Reads exactly `count` digits at `position`.
std::optional<int> readDigits(std::string_view text, size_t& position, size_t count) {
    if (position + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (size_t index = 0; index < count; ++index) {
        const char character = text[position + index];
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        value = value * 10 + (character - '0');
    }
    // Moved on success alone, so a failed read leaves the caller's position where it was.
    position += count;
    return value;
}

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Needs a month of 1 to 12, as month - 1 indexes the table; the caller tests that range earlier in
// the same condition.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given civil date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Counting years from March puts the leap day last. 1970-01-01 becomes year 1969: era 4, year
    // of era 369, day of year 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Integer division truncates toward zero, so negative years are shifted first: January of year
    // 0 counts as year -1, which is era -1, year of era 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<int64_t> isoDateTimeToEpochMs(std::string_view text) {
    size_t position = 0;
    const auto year = readDigits(text, position, 4);
    if (!year) {
        return std::nullopt;
    }
    const bool extended = position < text.size() && text[position] == '-';
    if (extended) {
        ++position;
    }
    const auto month = readDigits(text, position, 2);
    if (extended && !(position < text.size() && text[position] == '-')) {
        return std::nullopt;
    }
    if (extended) {
        ++position;
    }
    const auto day = readDigits(text, position, 2);
    if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) {
        return std::nullopt;
    }

    int hour = 0;
    int minute = 0;
    int second = 0;
    int64_t fractionUs = 0;
    if (position < text.size() && (text[position] == 'T' || text[position] == 't' || text[position] == ' ')) {
        ++position;
        const auto hours = readDigits(text, position, 2);
        if (!hours) {
            return std::nullopt;
        }
        hour = *hours;
        const bool colons = position < text.size() && text[position] == ':';
        // True with the position unmoved means the field is absent, false means it is malformed.
        // In "13:4510" the seconds count as absent for want of a colon, and the leftover "10" then
        // fails the end check.
        const auto readField = [&](int& field) {
            if (colons) {
                if (position >= text.size() || text[position] != ':') {
                    return true;  // field absent
                }
                ++position;
            } else if (position >= text.size() || text[position] < '0' || text[position] > '9') {
                return true;
            }
            const auto value = readDigits(text, position, 2);
            if (!value) {
                return false;
            }
            field = *value;
            return true;
        };
        const size_t beforeMinute = position;
        if (!readField(minute)) {
            return std::nullopt;
        }
        if (position != beforeMinute) {
            const size_t beforeSecond = position;
            if (!readField(second)) {
                return std::nullopt;
            }
            // A fraction is taken after seconds only; in "13:45.5" the ".5" stays unread and the
            // text is refused.
            if (position != beforeSecond && position < text.size() && (text[position] == '.' || text[position] == ',')) {
                ++position;
                const size_t start = position;
                // Microseconds the next digit is worth. It reaches 0 after six digits, so further
                // digits are consumed but add nothing: ".1234567" gives 123456, later 123 ms.
                int64_t scale = 100000;
                while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
                    fractionUs += (text[position] - '0') * scale;
                    scale /= 10;
                    ++position;
                }
                if (position == start) {
                    return std::nullopt;
                }
            }
        }
        if (hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
    }

    // Stays empty without a zone, which selects local time below. A zone may also follow a bare
    // date: "2024-05-01Z" is midnight UTC.
    std::optional<int64_t> offsetMinutes;
    if (position < text.size()) {
        const char sign = text[position];
        if (sign == 'Z' || sign == 'z') {
            ++position;
            offsetMinutes = 0;
        } else if (sign == '+' || sign == '-') {
            ++position;
            const auto zoneHours = readDigits(text, position, 2);
            if (!zoneHours) {
                return std::nullopt;
            }
            int zoneMinutes = 0;
            if (position < text.size()) {
                if (text[position] == ':') {
                    ++position;
                }
                const auto minutes = readDigits(text, position, 2);
                if (!minutes) {
                    return std::nullopt;
                }
                zoneMinutes = *minutes;
            }
            if (*zoneHours > 23 || zoneMinutes > 59) {
                return std::nullopt;
            }
            // The sign covers hours and minutes together: "-0530" is -330, and subtracting it
            // below adds 19800 seconds to reach UTC.
            offsetMinutes = (sign == '-' ? -1 : 1) * (*zoneHours * 60 + zoneMinutes);
        }
    }
    if (position != text.size()) {
        return std::nullopt;
    }

    int64_t wholeSecondsMs = 0;
    if (offsetMinutes) {
        const int64_t days = daysFromCivil(*year, *month, *day);
        const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - *offsetMinutes * 60;
        wholeSecondsMs = seconds * 1000;
    } else {
        const QDateTime local(QDate(*year, *month, *day), QTime(hour, minute, second), Qt::LocalTime);
        if (!local.isValid()) {
            return std::nullopt;
        }
        wholeSecondsMs = local.toMSecsSinceEpoch();
    }
    // The fraction is never negative, so dropping its sub-millisecond part rounds toward the past.
    return wholeSecondsMs + fractionUs / 1000;
}

}  // namespace orvelle
