/*
 * Returns the revision set by the build if it is well formed, and 40 zeros otherwise.
 */
#include "diagnostics/model/diagnostic_event_sanitizer.h"

#include <algorithm>

namespace orvelle {

#ifndef ORVELLE_SOURCE_REVISION
#error "ORVELLE_SOURCE_REVISION is set by the build (app/CMakeLists.txt)"
#endif

std::string_view buildSourceRevision() {
    constexpr std::string_view revision = ORVELLE_SOURCE_REVISION;
    // Checked at compile time: a revision that is shortened or has upper-case digits does not stop
    // the build but selects the zeros.
    constexpr bool wellFormed = revision.size() == 40 && std::all_of(revision.begin(), revision.end(), [](char c) {
                                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                                });
    return wellFormed ? revision : std::string_view("0000000000000000000000000000000000000000");
}

}  // namespace orvelle
