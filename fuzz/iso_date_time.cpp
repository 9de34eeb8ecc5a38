// ISO 8601 date-times as recordings, GPX files and the extraction tool write them.
#include "core/iso_date_time.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvelle::isoDateTimeToEpochMs(orvelle::fuzz::bytesOf(data, size));
    return 0;
}
