/*
 * Turns the AI text service's JSON answers into typed records and builds the history list and
 * request ids. Each record reader takes one JSON object and pulls its fields through strict
 * helpers, which give a default for an absent value and throw for one of the wrong type, so an
 * error leaves through the reader with no half-filled record returned. The session reader calls
 * the draft and failure readers for its nested lists, and drafts, refinements and saved designs
 * share one helper for style, animation and fallback. Counts meant for an int are clamped rather
 * than wrapped.
 */
#include "ai/model/ai_text_wire.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <limits>

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

namespace {

// Clamps before the cast, because narrowing an out-of-range int64 would give an unrelated number:
// 3000000000 becomes 2147483647.
int saturatedInt(int64_t value) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(value, std::numeric_limits<int>::min()),
                                              std::numeric_limits<int>::max()));
}

// A nested object: missing or null reads as {}, anything else but an object is a type error.
const Json& strictObject(const Json& object, const char* key) {
    // Static, so the reference returned for a missing member stays valid after the call. The other
    // return points into the caller's object, which must outlive its use.
    static const Json empty = Json::object();
    const Json& value = jsonMember(object, key);
    if (value.is_null()) {
        return empty;
    }
    if (!value.is_object()) {
        throw StrictReadError(key);
    }
    return value;
}

// A list: missing or null reads as empty, anything else but an array is a type error.
const Json& strictList(const Json& object, const char* key) {
    // Static for the same reason as in strictObject: callers loop over the returned reference
    // after this function has ended.
    static const Json empty = Json::array();
    const Json& value = jsonMember(object, key);
    if (value.is_null()) {
        return empty;
    }
    if (!value.is_array()) {
        throw StrictReadError(key);
    }
    return value;
}

// The container's type is checked by strictList before readJsonObjectList gets it together with
// the element reader and the cap.
template <typename Reader>
auto strictObjectList(const Json& object, const char* key, Reader reader, std::size_t maxCount) {
    return readJsonObjectList(strictList(object, key), reader, maxCount);
}

// The three parts that drafts, refinements and saved designs have in common, held just long enough
// to be moved into the record being filled.
struct Design {
    TextOverlayStyle::Ptr style;
    TextAiAnim::Ptr animation;
    TextOverlayAnimations::Ptr builtInFallback;
};

// The initialisers are positional, so their order must stay that of Design's fields. A missing
// part is still passed to its fromJson, as an empty object.
Design readDesign(const Json& object) {
    return {TextOverlayStyle::fromJson(strictObject(object, "style")), TextAiAnim::fromJson(strictObject(object, "animation")),
            TextOverlayAnimations::fromJson(strictObject(object, "builtInFallback"))};
}

}  // namespace

AiTextDraft readAiTextDraft(const Json& object) {
    AiTextDraft draft;
    draft.key = strictText(object, "key", "a");
    draft.artDirection = strictText(object, "artDirection", "");
    Design design = readDesign(object);
    draft.style = std::move(design.style);
    draft.animation = std::move(design.animation);
    draft.builtInFallback = std::move(design.builtInFallback);
    draft.model = strictText(object, "model", "");
    return draft;
}

// The key and provider are read and dropped: their values are not kept, but a wrong type in either
// still rejects the answer. Other readers here treat their unused fields the same way.
AiTextFailure readAiTextFailure(const Json& object) {
    AiTextFailure failure;
    (void)strictTextOrNull(object, "key");
    failure.code = strictText(object, "code", "generation_failed");
    (void)strictTextOrNull(object, "provider");
    failure.model = strictTextOrNull(object, "model");
    return failure;
}

AiTextSessionStart readAiTextSessionStart(const Json& object) {
    AiTextSessionStart start;
    start.sessionId = strictText(object, "sessionId", "");
    start.treatment = strictText(object, "treatment", "");
    start.sampleText = strictText(object, "sampleText", "Your text");
    // Versions default to 1, not 0, when the answer leaves them out.
    start.aiSpecVersion = strictNumberOrNull(object, "aiSpecVersion").value_or(1);
    start.capabilityVersionUsed = strictNumberOrNull(object, "capabilityVersionUsed").value_or(1);
    (void)strictNumberOrNull(object, "creditsCharged");
    start.balance = saturatedInt(strictNumberOrNull(object, "balance").value_or(0));
    // Drafts and failures share one cap but are counted separately, so each list may reach it.
    start.drafts = strictObjectList(object, "drafts", readAiTextDraft, kMaxAiTextDrafts);
    start.failures = strictObjectList(object, "failures", readAiTextFailure, kMaxAiTextDrafts);
    // A missing budget reads as an empty object, so both fields below fall to their defaults: 15
    // turns allowed, 0 used.
    const Json& budget = strictObject(object, "refinementBudget");
    start.maxTurns = saturatedInt(strictNumberOrNull(budget, "maxTurns").value_or(15));
    start.turnsUsed = saturatedInt(strictNumberOrNull(budget, "turnsUsed").value_or(0));
    return start;
}

AiTextRefinement readAiTextRefinement(const Json& object) {
    AiTextRefinement refinement;
    // The answer's turnIndex is stored directly as the number of turns used, without adding one.
    refinement.turnsUsed = saturatedInt(strictNumberOrNull(object, "turnIndex").value_or(0));
    refinement.reply = strictText(object, "reply", "");
    Design design = readDesign(object);
    refinement.style = std::move(design.style);
    refinement.animation = std::move(design.animation);
    refinement.builtInFallback = std::move(design.builtInFallback);
    (void)strictNumberOrNull(object, "aiSpecVersion");
    refinement.capabilityVersionUsed = strictNumberOrNull(object, "capabilityVersionUsed").value_or(1);
    // Warnings are lenient inside a strict list: an element that is not a string is kept as its
    // JSON text, so a number 7 becomes "7", instead of failing the whole refinement.
    for (const Json& warning : strictList(object, "warnings")) {
        if (refinement.warnings.size() >= kMaxAiTextWarnings) {
            break;
        }
        refinement.warnings.push_back(warning.is_string() ? warning.get<std::string>() : dumpJson(warning));
    }
    return refinement;
}

AiTextSavedMedia readAiTextSavedMedia(const Json& object) {
    AiTextSavedMedia media;
    media.id = strictText(object, "id", "");
    media.title = strictText(object, "title", "AI Text");
    media.prompt = strictTextOrNull(object, "prompt");
    media.sampleText = strictText(object, "sampleText", "Your text");
    Design design = readDesign(object);
    media.style = std::move(design.style);
    media.animation = std::move(design.animation);
    media.builtInFallback = std::move(design.builtInFallback);
    media.aiSpecVersion = strictNumberOrNull(object, "aiSpecVersion").value_or(1);
    (void)strictTextOrNull(object, "createdAt");
    media.model = strictTextOrNull(object, "model");
    media.sessionId = strictTextOrNull(object, "sessionId");
    media.draftKey = strictTextOrNull(object, "draftKey");
    media.artDirection = strictTextOrNull(object, "artDirection");
    media.refinementTurnsUsed = strictNumberOrNull(object, "refinementTurnsUsed").value_or(0);
    return media;
}

std::vector<AiTextSavedMedia> readAiTextSavedMediaList(const Json& answer) {
    std::vector<AiTextSavedMedia> list;
    // The cap counts kept designs, not elements seen, so skipped entries do not use up places. A
    // kept entry with a mistyped field throws and ends the whole list.
    for (const Json& element : strictList(answer, "media")) {
        if (list.size() >= kMaxAiTextSavedDesigns) {
            break;
        }
        // Elements that are not objects, or are of another kind, are passed over without an error.
        if (element.is_object() && jsonMember(element, "kind") == "layer") {
            list.push_back(readAiTextSavedMedia(element));
        }
    }
    return list;
}

int readAiTextBalance(const Json& answer) {
    return saturatedInt(strictNumberOrNull(answer, "balance").value_or(0));
}

// Keeps the order of the history; an empty one gives an empty array, not null.
Json aiTextHistoryJson(const std::vector<AiTextHistoryItem>& history) {
    Json list = Json::array();
    for (const AiTextHistoryItem& item : history) {
        list.push_back(Json{{"role", item.role}, {"content", item.content}});
    }
    return list;
}

std::string newClientRequestId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<unsigned char, 16> bytes{};
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Takes the lowest byte of a word first by shifting, so the result does not depend on the
        // machine's byte order. Index 5 reads word 1 shifted by 8.
        bytes[index] = static_cast<unsigned char>(words[index / 4] >> (8 * (index % 4)));
    }
    // The high half of byte 6 becomes the version digit 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become binary 10, the UUID variant, so its first digit is 8, 9, a
    // or b: 0xFF turns into 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Dashes go before bytes 4, 6, 8 and 10, which groups the 32 digits as 8-4-4-4-12 for 36
        // characters.
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[bytes[index] >> 4]);
        text.push_back(kDigits[bytes[index] & 0x0F]);
    }
    return text;
}

}  // namespace orvelle
