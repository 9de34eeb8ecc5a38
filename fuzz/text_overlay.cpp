// The text overlay record (words, style, classic animations) as a project document holds it.
#include "core/json_read.h"
#include "fuzz_support.h"
#include "text/model/text_overlay_data.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json> document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!document) {
        return 0;
    }
    fuzz::readAndRoundTrip<TextOverlayData>(*document);
    return 0;
}
