// The AI text answers of the web service on outside text: each reader accepts an object or
// refuses it with its type error, and what it accepts stays within its caps.
#include <cstdlib>

#include "ai/model/ai_text_wire.h"
#include "core/json_read.h"
#include "fuzz_support.h"

using namespace orvelle;

namespace {

// Aborts instead of throwing, so the catch in readOrRefuse cannot take a broken cap for a refusal.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Only StrictReadError counts as a refusal; another exception type leaves the entry point and ends
// the run as a failure.
template <typename Read>
void readOrRefuse(const Json& document, Read read) {
    try {
        read(document);
    } catch (const StrictReadError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json> document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!document || !document->is_object()) {
        return 0;
    }
    // The four readers get the same object in turn, and as each refusal is caught within its own
    // call, the later readers still run.
    readOrRefuse(*document, [](const Json& object) {
        const AiTextSessionStart start = readAiTextSessionStart(object);
        // Drafts and failures are held to the cap separately, so together they may reach twice
        // that number.
        require(start.drafts.size() <= kMaxAiTextDrafts && start.failures.size() <= kMaxAiTextDrafts);
        for (const AiTextDraft& draft : start.drafts) {
            require(draft.style && draft.animation && draft.builtInFallback);
        }
    });
    readOrRefuse(*document, [](const Json& object) {
        const AiTextRefinement refinement = readAiTextRefinement(object);
        require(refinement.warnings.size() <= kMaxAiTextWarnings);
        require(refinement.style && refinement.animation && refinement.builtInFallback);
    });
    readOrRefuse(*document, [](const Json& object) {
        const std::vector<AiTextSavedMedia> list = readAiTextSavedMediaList(object);
        require(list.size() <= kMaxAiTextSavedDesigns);
        for (const AiTextSavedMedia& media : list) {
            require(media.toOverlayData() != nullptr);
        }
    });
    // No property is checked here: the balance reader only has to return or refuse with
    // StrictReadError.
    readOrRefuse(*document, [](const Json& object) { (void)readAiTextBalance(object); });
    return 0;
}
