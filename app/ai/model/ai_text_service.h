#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/model/ai_text_design.h"

namespace orvelle {

// A failure the AI text service reports: its message for the user, its code ("offline" for a
// connection failure or time-out), whether trying again may help, and the credit balance when the
// answer carried one.
struct AiTextException {
    QString message;
    std::string code;
    bool retryable = false;
    std::optional<int> balance;
};

// An answer of the service: the value, or the service's error.
template <typename T>
using AiTextReply = std::variant<T, AiTextException>;

// What a deletion answers with: nothing but its success.
struct AiTextDeleted {};

// A new conversation: its designs, the ones that failed and the refinement budget.
struct AiTextSessionStart {
    std::string sessionId;
    std::string treatment;
    std::string sampleText = "Your text";
    std::vector<AiTextDraft> drafts;
    std::vector<AiTextFailure> failures;
    int maxTurns = 15;
    int turnsUsed = 0;
    std::optional<int> balance;
    int64_t aiSpecVersion = 1;
    int64_t capabilityVersionUsed = 1;
};

// The refined design's new look and animations, the service's reply and the refinements used.
struct AiTextRefinement {
    TextOverlayStyle::Ptr style;
    TextAiAnim::Ptr animation;
    TextOverlayAnimations::Ptr builtInFallback;
    std::string reply;
    int turnsUsed = 0;
    int64_t capabilityVersionUsed = 1;
    std::vector<std::string> warnings;
};

// What the AI text features ask of the maker's web service. Every call answers on the UI thread;
// a future that fails instead of answering counts as an error that is not the service's own.
class AiTextService {
public:
    virtual ~AiTextService() = default;

    virtual QFuture<AiTextReply<AiTextSessionStart>> start(const std::string& brief) = 0;
    virtual QFuture<AiTextReply<AiTextRefinement>> refine(const std::string& sessionId, const AiTextDraft& draft,
                                                          const std::vector<AiTextHistoryItem>& history,
                                                          const std::string& message) = 0;
    virtual QFuture<AiTextReply<AiTextSavedMedia>> save(const std::string& sessionId, const AiTextDraft& draft,
                                                        const std::string& sampleText) = 0;
    // The user's saved designs, newest first (at most 100).
    virtual QFuture<AiTextReply<std::vector<AiTextSavedMedia>>> listDesigns() = 0;
    virtual QFuture<AiTextReply<int>> balance() = 0;
    // Removes a saved design from the library.
    virtual QFuture<AiTextReply<AiTextDeleted>> deleteMedia(const std::string& id) = 0;
};

// Whether a user is signed in to the maker's service; changed() when that turns.
class AiSignInSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isSignedIn() const = 0;

signals:
    void changed();
};

}  // namespace orvelle
