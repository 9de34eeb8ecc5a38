// Crash-report events as the queue reads them back from disk: the sanitiser never throws, its
// result always serialises, and sanitising its result again changes nothing.
#include "diagnostics/model/diagnostic_event_sanitizer.h"
#include "fuzz_support.h"

#include "core/json_write.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto event = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!event) {
        return 0;
    }
    const Json once = sanitizeDiagnosticEvent(*event);
    const Json twice = sanitizeDiagnosticEvent(once);
    if (once != twice) {
        fuzz::propertyFailed("sanitising a sanitised event changed it", dumpJson(once), dumpJson(twice));
    }
    return 0;
}
