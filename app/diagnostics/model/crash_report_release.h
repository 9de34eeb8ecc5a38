#pragma once

#include <string>

namespace orvelle {

// The release crash reports name: "orvelle@<version>+<build number>".
std::string crashReportRelease();

}  // namespace orvelle
