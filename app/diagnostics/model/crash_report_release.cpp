/*
 * Joins the build's version and build number into one release name.
 */
#include "diagnostics/model/crash_report_release.h"

#include "core/build_version.h"

namespace orvelle {

std::string crashReportRelease() {
    return "orvelle@" + applicationVersion() + "+" + applicationBuildNumber();
}

}  // namespace orvelle
