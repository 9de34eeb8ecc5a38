// Native crash records as the import reads them from disk (outside bytes): turning any JSON
// value into a report never throws, the report is a sanitised native event, and the general
// sanitiser, as the upload pass applies it again, changes nothing.
#include "diagnostics/model/diagnostic_event_sanitizer.h"
#include "diagnostics/model/native_crash_files.h"
#include "fuzz_support.h"

#include "core/json_write.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto record = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!record) {
        return 0;
    }
    const Json event = nativeCrashToEvent(*record);
    if (event["tags"]["capture_layer"] != "native_stack" || event["event_id"].get<std::string>().size() != 32) {
        fuzz::propertyFailed("a record gave something other than a native report", dumpJson(*record), dumpJson(event));
    }
    if (sanitizeDiagnosticEvent(event) != event) {
        fuzz::propertyFailed("sanitising a native report again changed it", dumpJson(event),
                             dumpJson(sanitizeDiagnosticEvent(event)));
    }
    return 0;
}
