#pragma once

#include <QString>

#include <chrono>

namespace orvelle {

// `time` as UTC ISO-8601 text with milliseconds, and microseconds when they are not zero, ended
// by "Z": "2026-12-19T08:47:21.123Z", "2026-12-19T08:47:21.123456Z".
QString utcTimestampText(std::chrono::system_clock::time_point time);

}  // namespace orvelle
