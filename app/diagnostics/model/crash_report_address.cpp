/*
 * Chooses where crash reports go: the environment's address if it parses, otherwise the one built
 * in. One parser makes all the checks on the override and answers a bad one with an empty URL,
 * which the chooser takes as the signal to warn and fall back.
 */
#include "diagnostics/model/crash_report_address.h"

#include <QtDebug>

#include <algorithm>

#include "core/service_url.h"

namespace orvelle {

#ifndef ORVELLE_DEFAULT_CRASH_REPORT_URL
#error "ORVELLE_DEFAULT_CRASH_REPORT_URL is set by the build (app/CMakeLists.txt)"
#endif

namespace {

bool isPublicKey(const QString& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

// Skipping empty parts ignores a trailing slash, so "/api/42/" gives "42". A path without segments
// gives an empty string, which isProjectId() refuses.
QString lastPathSegment(const QUrl& url) {
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

bool isProjectId(const QString& text) {
    return !text.isEmpty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

QUrl parsedCrashReportAddress(const QString& text) {
    // Strict mode makes malformed text an invalid URL, where QUrl's default mode would try to
    // repair it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isAllowedServiceUrl(url) || !isPublicKey(url.userName()) || !isProjectId(lastPathSegment(url)) ||
        url.hasFragment()) {
        return QUrl();
    }
    return url;
}

QUrl builtInCrashReportAddress() {
    return QUrl(QStringLiteral(ORVELLE_DEFAULT_CRASH_REPORT_URL), QUrl::StrictMode);
}

QUrl crashReportAddress() {
    const QString override = qEnvironmentVariable(crashReportUrlVariable);
    // Unset, empty and blank all mean that there is no override, so none of them warns.
    if (override.trimmed().isEmpty()) {
        return builtInCrashReportAddress();
    }
    const QUrl parsed = parsedCrashReportAddress(override);
    if (parsed.isEmpty()) {
        // The value carries a key: it is not repeated here.
        qWarning().noquote() << crashReportUrlVariable
                             << "is not a crash-report address (https, or http to a loopback host, with a key of 32 "
                                "lowercase hexadecimal digits and a numeric project id) - using the built-in address";
        return builtInCrashReportAddress();
    }
    return parsed;
}

}  // namespace orvelle
