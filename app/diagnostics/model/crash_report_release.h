#pragma once

#include <string>

namespace orvelle {

// The application's version and build number as built (CMake's project version and
// ORVELLE_BUILD_NUMBER), and the release reports name: "orvelle@<version>+<build number>".
std::string applicationVersion();
std::string applicationBuildNumber();
std::string crashReportRelease();

}  // namespace orvelle
