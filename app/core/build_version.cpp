/*
 * Reports the version and build number fixed at compile time; each falls back separately when its
 * macro is undefined.
 */
#include "core/build_version.h"

#ifndef ORVELLE_VERSION
#define ORVELLE_VERSION "0.0.0"
#endif
#ifndef ORVELLE_BUILD_NUMBER
#define ORVELLE_BUILD_NUMBER "0"
#endif

namespace orvelle {

std::string applicationVersion() {
    return ORVELLE_VERSION;
}

std::string applicationBuildNumber() {
    return ORVELLE_BUILD_NUMBER;
}

}  // namespace orvelle
