/*
 * Passes on one answer per call: the public answers and the destructor's fallback all go through
 * answer(), which lets the first one through.
 */
#include "channels/method_result.h"

#include <utility>

namespace orvelle::channels {

MethodResult::MethodResult(Deliver deliver) : deliver_(std::move(deliver)) {}

MethodResult::~MethodResult() {
    answer(MethodReply::error("no_reply", "The handler finished without answering the call."));
}

bool MethodResult::success(EncodableValue value) { return answer(MethodReply::success(std::move(value))); }

bool MethodResult::error(const std::string& code, const std::string& message, std::optional<EncodableValue> details) {
    return answer(MethodReply::error(code, message, std::move(details)));
}

bool MethodResult::notImplemented() { return answer(MethodReply::notImplemented()); }

bool MethodResult::answer(MethodReply reply) {
    // Sets the flag and reads its former value in one step; with a separate load and store, two
    // threads could both deliver.
    if (answered_.exchange(true)) {
        return false;
    }
    if (deliver_) {
        deliver_(std::move(reply));
    }
    return true;
}

}  // namespace orvelle::channels
