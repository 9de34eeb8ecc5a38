// The animated-text design (phases, loop, tracks, behaviours, particles) as a project document or
// a design file holds it.
#include "core/json_read.h"
#include "fuzz_support.h"
#include "text/model/text_ai_anim.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json> document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!document) {
        return 0;
    }
    fuzz::readAndRoundTrip<TextAiAnim>(*document);
    return 0;
}
