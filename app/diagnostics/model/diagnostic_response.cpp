/*
 * Works out how long to wait before the next report from the status and two optional headers of an
 * answer. The rate limits and the retry time are each reduced to seconds as a double, the longer
 * one wins, and only the final result is limited and rounded up. Unreadable header text does not
 * raise an error: it is skipped or replaced by the default wait.
 */
#include "diagnostics/model/diagnostic_response.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cmath>
#include <vector>

#include "core/json_read.h"

namespace orvelle {

namespace {

constexpr double defaultWaitSeconds = 60.0;
constexpr double shortestWaitSeconds = 1.0;
constexpr double longestWaitSeconds = 86400.0;

// Gives at least one piece and keeps empty ones: "" gives one empty piece and "a,,b" gives three.
// The pieces are views into the caller's text.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

std::string_view trimmedBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A decimal number, or none; "nan" counts as none, so that it can never win a comparison.
std::optional<double> decimalOf(std::string_view text) {
    const auto number = parseDoubleText(text);
    return number && !std::isnan(*number) ? number : std::nullopt;
}

// The longest wait of the entries "<seconds>:<categories>[:...]" that apply to error events (an
// empty category list applies to all); malformed entries are skipped.
double rateLimitWait(std::string_view value) {
    double wait = 0.0;
    for (const std::string_view piece : splitAt(value, ',')) {
        // "60:error:x, 120:other" gives 60, since the second entry does not name "error"; "30::x"
        // has an empty category list and gives 30.
        const std::vector<std::string_view> fields = splitAt(trimmedBlanks(piece), ':');
        if (fields.size() < 2) {
            continue;
        }
        if (!fields[1].empty()) {
            bool names = false;
            for (const std::string_view category : splitAt(fields[1], ';')) {
                names = names || category == "error";
            }
            if (!names) {
                continue;
            }
        }
        // Starting from 0 and taking the maximum means that unreadable or negative seconds change
        // nothing.
        wait = std::max(wait, decimalOf(fields[0]).value_or(0.0));
    }
    return wait;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as Unix milliseconds.
std::optional<int64_t> httpDateMs(std::string_view value) {
    const QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).trimmed();
    // The C locale keeps the English day and month names readable under any user locale. GMT is
    // matched as plain text and sets no zone, so the date and time are declared UTC below.
    const QDateTime parsed = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return QDateTime(parsed.date(), parsed.time(), QTimeZone::utc()).toMSecsSinceEpoch();
}

// A number is tried first, then a date: "120" gives 120, a date 90.5 s ahead gives 90. Text that
// is neither gives the default of 60.
double retryAfterWait(std::optional<std::string_view> header, int64_t nowMs) {
    const std::string_view value = header.value_or(std::string_view());
    if (const auto seconds = decimalOf(value)) {
        return *seconds;
    }
    if (header) {
        if (const auto dateMs = httpDateMs(value)) {
            // Whole seconds until then, cut toward zero; negative for a date in the past.
            return static_cast<double>((*dateMs - nowMs) / 1000);
        }
    }
    return defaultWaitSeconds;
}

}  // namespace

std::optional<std::chrono::seconds> diagnosticRetryDelay(int statusCode, std::optional<std::string_view> retryAfter,
                                                         std::optional<std::string_view> rateLimits, int64_t nowMs) {
    double wait = rateLimitWait(rateLimits.value_or(std::string_view()));
    // A 429 without Retry-After still counts as a request to wait: with a rate limit of 20 s the
    // default of 60 wins.
    if (statusCode == 429 || retryAfter) {
        wait = std::max(wait, retryAfterWait(retryAfter, nowMs));
    }
    // Zero or a date in the past means no wait, even for a 429, and is not raised to the shortest
    // wait.
    if (!(wait > 0.0)) {
        return std::nullopt;
    }
    // A wait of 0.2 becomes 1, 1.5 is rounded up to 2 and 90000 is cut to 86400. Limiting before
    // the cast also keeps huge values within the integer's range.
    const double limited = std::min(std::max(wait, shortestWaitSeconds), longestWaitSeconds);
    return std::chrono::seconds(static_cast<int64_t>(std::ceil(limited)));
}

}  // namespace orvelle
