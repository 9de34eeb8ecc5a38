#pragma once

#include <QUrl>

namespace orvelle {

// Traffic to the services the application talks to goes over https; plain http only to loopback
// hosts (tests, local development), never across the network.
bool isAllowedServiceUrl(const QUrl& url);

}  // namespace orvelle
