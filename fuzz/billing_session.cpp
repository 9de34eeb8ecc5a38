// The stored sign-in session and the credits answer on outside text: each reader accepts a
// document or refuses it with its documented type error, and what it accepts writes a saved form
// that reads back as the same record.
#include "account/model/billing_session.h"
#include "ai/model/ai_credit_snapshot.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json> document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!document) {
        return 0;
    }
    fuzz::readAndRoundTrip<BillingSession>(*document);
    try {
        fuzz::expectStableRoundTrip(*document,
                                    [](const Json& object) { return AiCreditSnapshot::fromJson(object).toJson(); });
    } catch (const StrictReadError&) {
    }
    return 0;
}
