#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ai/model/ai_text_design.h"
#include "ai/model/ai_text_service.h"
#include "core/json.h"

// The AI text answers of the web service read into their records. Each reader takes the answer's
// object: a missing or null field takes its default, a present field of another JSON type throws
// StrictReadError. Lists are capped at their first elements, so an answer cannot grow the state
// without bound.

namespace orvelle {

inline constexpr std::size_t kMaxAiTextDrafts = 3;
inline constexpr std::size_t kMaxAiTextSavedDesigns = 100;
inline constexpr std::size_t kMaxAiTextWarnings = 50;

AiTextDraft readAiTextDraft(const Json& object);
AiTextFailure readAiTextFailure(const Json& object);
AiTextSessionStart readAiTextSessionStart(const Json& object);
AiTextRefinement readAiTextRefinement(const Json& object);
AiTextSavedMedia readAiTextSavedMedia(const Json& object);
// The `media` list of a library answer: its objects of kind "layer", in the server's order.
std::vector<AiTextSavedMedia> readAiTextSavedMediaList(const Json& answer);
// The credits answer's balance, 0 when missing, saturated to the int range.
int readAiTextBalance(const Json& answer);

// The JSON forms the requests carry.
Json aiTextHistoryJson(const std::vector<AiTextHistoryItem>& history);

// A version 4 UUID from the system's secure random source, in lower-case 8-4-4-4-12 form: each
// start, refinement and save carries a new one, so the server can tell a repeat from a new call.
std::string newClientRequestId();

}  // namespace orvelle
