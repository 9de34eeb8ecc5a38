#pragma once

#include <string>

namespace orvelle {

// The program's version and build number as built (CMake's project version and
// ORVELLE_BUILD_NUMBER): the one place every reader of "the running version" asks, so the update
// check, analytics events, crash reports and the release notes' title all name the same release.
std::string applicationVersion();
std::string applicationBuildNumber();

}  // namespace orvelle
