#pragma once

#include <QString>
#include <QUrl>

namespace orvelle {

// The environment variable that points crash reports at another service (a test server on
// 127.0.0.1, a staging project). Read on every call, like the web-service address.
inline constexpr const char* crashReportUrlVariable = "ORVELLE_CRASH_REPORT_URL";

// The crash-report address (DSN): https (plain http only to a loopback host), the project's public
// key as the user name (32 lowercase hexadecimal digits), the service's host, and the numeric
// project id as the last path segment. The key is a credential: it never goes into a log line.
//
// ORVELLE_CRASH_REPORT_URL overrides the built-in address when it has this form; an invalid value
// is warned about (without repeating it) and the built-in address is used.
QUrl crashReportAddress();

// The address fixed when the application is built.
QUrl builtInCrashReportAddress();

// `text` as a crash-report address, or an empty URL when it does not have the form above.
QUrl parsedCrashReportAddress(const QString& text);

}  // namespace orvelle
