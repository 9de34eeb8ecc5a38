#pragma once

#include <QPromise>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ai/model/ai_text_service.h"

namespace orvelle::testing {

// An AI text service whose answers the test gives: each call is recorded and waits until the
// test answers the oldest waiting call of its kind (or throws into it, as a broken transport
// would). Answers reach the caller through the event loop, as the real service's do.
class ScriptedAiTextService : public AiTextService {
public:
    struct Refine {
        std::string sessionId;
        std::string draftKey;
        std::vector<AiTextHistoryItem> history;
        std::string message;
    };
    struct Save {
        std::string sessionId;
        std::string draftKey;
        std::string sampleText;
    };

    QFuture<AiTextReply<AiTextSessionStart>> start(const std::string& brief) override;
    QFuture<AiTextReply<AiTextRefinement>> refine(const std::string& sessionId, const AiTextDraft& draft,
                                                  const std::vector<AiTextHistoryItem>& history,
                                                  const std::string& message) override;
    QFuture<AiTextReply<AiTextSavedMedia>> save(const std::string& sessionId, const AiTextDraft& draft,
                                                const std::string& sampleText) override;
    QFuture<AiTextReply<std::vector<AiTextSavedMedia>>> listDesigns() override;
    QFuture<AiTextReply<int>> balance() override;
    QFuture<AiTextReply<AiTextDeleted>> deleteMedia(const std::string& id) override;

    void answerStart(const AiTextReply<AiTextSessionStart>& reply);
    void answerRefine(const AiTextReply<AiTextRefinement>& reply);
    void answerSave(const AiTextReply<AiTextSavedMedia>& reply);
    void answerList(const AiTextReply<std::vector<AiTextSavedMedia>>& reply);
    void answerBalance(const AiTextReply<int>& reply);
    void answerDelete(const AiTextReply<AiTextDeleted>& reply);
    // The oldest waiting start fails with an exception that is not the service's own.
    void failStart(const std::string& what);

    std::size_t waitingStarts() const { return starts_.size(); }
    std::size_t waitingSaves() const { return saves_.size(); }
    std::size_t waitingRefines() const { return refines_.size(); }
    std::size_t waitingLists() const { return lists_.size(); }
    std::size_t waitingBalances() const { return balances_.size(); }

    std::vector<std::string> briefs;
    std::vector<Refine> refineCalls;
    std::vector<Save> saveCalls;
    std::vector<std::string> deleteCalls;

private:
    template <typename T>
    using Waiting = std::deque<std::shared_ptr<QPromise<AiTextReply<T>>>>;
    Waiting<AiTextSessionStart> starts_;
    Waiting<AiTextRefinement> refines_;
    Waiting<AiTextSavedMedia> saves_;
    Waiting<std::vector<AiTextSavedMedia>> lists_;
    Waiting<int> balances_;
    Waiting<AiTextDeleted> deletes_;
};

// A sign-in that the test turns on and off.
class TestSignIn : public AiSignInSource {
public:
    explicit TestSignIn(bool signedIn = true) : signedIn_(signedIn) {}
    bool isSignedIn() const override { return signedIn_; }
    void setSignedIn(bool signedIn) {
        signedIn_ = signedIn;
        emit changed();
    }

private:
    bool signedIn_;
};

// A draft with the given key and art direction (and model), its own look otherwise default.
AiTextDraft scriptedDraft(const std::string& key, const std::string& artDirection = "Bold neon",
                          const std::string& model = "gpt-5.5");
// A generation of these drafts in session "s1", 15 refinements of which none used, the balance after it.
AiTextSessionStart scriptedSession(std::vector<AiTextDraft> drafts, int balanceAfter = 85);
// The design the service returns for a saved draft.
AiTextSavedMedia scriptedSavedDesign(const std::string& id, const std::string& title, const std::string& draftKey);

}  // namespace orvelle::testing
