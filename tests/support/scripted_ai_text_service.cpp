/*
 * Stands in for an AI text service without reaching any backend: a service call returns the future
 * of a fresh promise and parks that promise at the back of the queue for its kind of call. The
 * matching answer method completes the promise at the front, so replies pair with calls in the
 * order the calls were made, and a reply of one kind cannot reach a call of another. The builders
 * at the end make drafts, sessions and saved designs to put into those replies.
 */
#include "support/scripted_ai_text_service.h"

#include <stdexcept>

namespace orvelle::testing {

namespace {

// The queue keeps a shared reference to the promise, since a QPromise destroyed before it finishes
// cancels its future. It is started before the future is handed out, so the caller sees a running
// call.
template <typename T>
QFuture<AiTextReply<T>> waitFor(std::deque<std::shared_ptr<QPromise<AiTextReply<T>>>>& waiting) {
    auto promise = std::make_shared<QPromise<AiTextReply<T>>>();
    promise->start();
    waiting.push_back(promise);
    return promise->future();
}

template <typename T>
void answerOldest(std::deque<std::shared_ptr<QPromise<AiTextReply<T>>>>& waiting, const AiTextReply<T>& reply) {
    // Answering before the code under test has made its call throws here, at the test's own line,
    // instead of the reply getting lost.
    if (waiting.empty()) {
        throw std::logic_error("no call is waiting for this answer");
    }
    // The promise leaves the queue before it is completed, so a call made in reaction to the reply
    // counts as a new waiting one.
    const auto promise = waiting.front();
    waiting.pop_front();
    promise->addResult(reply);
    promise->finish();
}

}  // namespace

QFuture<AiTextReply<AiTextSessionStart>> ScriptedAiTextService::start(const std::string& brief) {
    briefs.push_back(brief);
    return waitFor(starts_);
}

QFuture<AiTextReply<AiTextRefinement>> ScriptedAiTextService::refine(const std::string& sessionId,
                                                                     const AiTextDraft& draft,
                                                                     const std::vector<AiTextHistoryItem>& history,
                                                                     const std::string& message) {
    // Of the draft only its key is recorded, so tests tell drafts apart by key.
    refineCalls.push_back({sessionId, draft.key, history, message});
    return waitFor(refines_);
}

QFuture<AiTextReply<AiTextSavedMedia>> ScriptedAiTextService::save(const std::string& sessionId,
                                                                   const AiTextDraft& draft,
                                                                   const std::string& sampleText) {
    saveCalls.push_back({sessionId, draft.key, sampleText});
    return waitFor(saves_);
}

QFuture<AiTextReply<std::vector<AiTextSavedMedia>>> ScriptedAiTextService::listDesigns() {
    return waitFor(lists_);
}

QFuture<AiTextReply<int>> ScriptedAiTextService::balance() {
    return waitFor(balances_);
}

QFuture<AiTextReply<AiTextDeleted>> ScriptedAiTextService::deleteMedia(const std::string& id) {
    deleteCalls.push_back(id);
    return waitFor(deletes_);
}

void ScriptedAiTextService::answerDelete(const AiTextReply<AiTextDeleted>& reply) {
    answerOldest(deletes_, reply);
}

void ScriptedAiTextService::answerStart(const AiTextReply<AiTextSessionStart>& reply) {
    answerOldest(starts_, reply);
}
void ScriptedAiTextService::answerRefine(const AiTextReply<AiTextRefinement>& reply) {
    answerOldest(refines_, reply);
}
void ScriptedAiTextService::answerSave(const AiTextReply<AiTextSavedMedia>& reply) {
    answerOldest(saves_, reply);
}
void ScriptedAiTextService::answerList(const AiTextReply<std::vector<AiTextSavedMedia>>& reply) {
    answerOldest(lists_, reply);
}
void ScriptedAiTextService::answerBalance(const AiTextReply<int>& reply) {
    answerOldest(balances_, reply);
}

void ScriptedAiTextService::failStart(const std::string& what) {
    const auto promise = starts_.front();
    starts_.pop_front();
    // The exception is stored in the future and is thrown where the caller takes the result, not
    // here.
    promise->setException(std::make_exception_ptr(std::runtime_error(what)));
    promise->finish();
}

AiTextDraft scriptedDraft(const std::string& key, const std::string& artDirection, const std::string& model) {
    AiTextDraft draft;
    draft.key = key;
    draft.artDirection = artDirection;
    draft.model = model;
    return draft;
}

AiTextSessionStart scriptedSession(std::vector<AiTextDraft> drafts, int balanceAfter) {
    AiTextSessionStart start;
    start.sessionId = "s1";
    start.treatment = "Three takes on a neon sign.";
    start.sampleText = "Night Ride";
    start.drafts = std::move(drafts);
    start.balance = balanceAfter;
    return start;
}

// The session id and sample text repeat those of scriptedSession, so with a matching draftKey the
// design reads as one saved from that session.
AiTextSavedMedia scriptedSavedDesign(const std::string& id, const std::string& title, const std::string& draftKey) {
    AiTextSavedMedia design;
    design.id = id;
    design.title = title;
    design.sessionId = "s1";
    design.draftKey = draftKey;
    design.sampleText = "Night Ride";
    return design;
}

}  // namespace orvelle::testing
