#pragma once

#include <QString>
#include <QUrl>

#include "core/service_url.h"

namespace orvelle {

// The environment variable that points every web-service client at another server (a test
// server on 127.0.0.1, a staging host). Checked on every call, so it also works when set late.
inline constexpr const char* apiBaseUrlVariable = "ORVELLE_API_BASE_URL";

// The web-service base address: an origin without path or trailing slash, such as
// "https://orvelle.app". Callers append an absolute path ("/api/desktop/analytics").
// ORVELLE_API_BASE_URL overrides the built-in address when it is an allowed origin; an invalid
// override is reported as a warning and the built-in address is used.
QString defaultApiBaseUrl();

// The built-in base address, fixed when the application is built.
QString builtInApiBaseUrl();

// `text` as a base address: trimmed, an https origin (or http to a loopback host), no user,
// path, query or fragment; a single trailing "/" is removed. Empty when not acceptable.
QString normalizedApiBaseUrl(const QString& text);

}  // namespace orvelle
