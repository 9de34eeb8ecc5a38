// The native side's answer to a request for 360 stills: any reply tree must give one flag per
// frame, true only for a boolean true at that place of the results list.
#include "fuzz_support.h"

#include "core/encodable_values.h"
#include "core/json.h"
#include "native_preview/model/method_channel_native_preview_backend.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte is the number of frames asked for; the rest is the reply as JSON.
    const std::size_t frameCount = data[0] % 17;
    const std::string_view bytes = fuzz::bytesOf(data + 1, size - 1);
    const Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) return 0;
    const channels::EncodableValue reply = encodableFromJson(parsed);
    const std::vector<bool> flags = snapshotStillsFlags(reply, frameCount);
    if (flags.size() != frameCount) fuzz::propertyFailed("not one flag per frame", std::string(bytes), "");
    const Json* list = parsed.is_array()                                  ? &parsed
                       : parsed.is_object() && parsed.contains("results") ? &parsed["results"]
                                                                          : nullptr;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const bool expected =
            list && list->is_array() && i < list->size() && (*list)[i].is_boolean() && (*list)[i].get<bool>();
        if (flags[i] != expected)
            fuzz::propertyFailed("a flag that is not the reply's boolean", std::string(bytes), "");
    }
    return 0;
}
