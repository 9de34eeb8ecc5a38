// Native crash events as the native crash import builds them from records on disk: the crash
// sanitiser never throws and sanitising its result again changes nothing.
#include "diagnostics/model/diagnostic_event_sanitizer.h"
#include "fuzz_support.h"

#include "core/json_write.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto event = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!event) {
        return 0;
    }
    const Json once = sanitizeCrashEvent(*event);
    const Json twice = sanitizeCrashEvent(once);
    if (once != twice) {
        fuzz::propertyFailed("sanitising a sanitised crash event changed it", dumpJson(once), dumpJson(twice));
    }
    if (sanitizeDiagnosticEvent(once) != once) {
        fuzz::propertyFailed("the general sanitiser changed a sanitised crash event", dumpJson(once),
                             dumpJson(sanitizeDiagnosticEvent(once)));
    }
    return 0;
}
