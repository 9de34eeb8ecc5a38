#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/model/ai_text_design.h"
#include "ai/model/ai_text_service.h"
#include "ai/model/ai_text_session.h"

namespace orvelle {

class DesktopAnalytics;

// The shared state of AI text: the credit balance, the saved designs, the conversation of the
// composer (brief, designs, refinements) and which collection the text panel shows. It outlives
// the panels, so closing and reopening them returns to the same conversation.
//
// The network work goes to the AI text service; without a service or a sign-in nothing can be
// generated or saved and refresh does nothing. It follows the sign-in: signing out forgets the
// designs, the balance and the conversation; signing in reloads. An answer that arrives after the
// account changed (or, for a generation or refinement, after its conversation was replaced) is
// dropped, so one account's designs never show under another. Operations that wait answer with futures that are
// fulfilled on the UI thread after the state has been updated and listeners notified. At most
// one generation, one refinement and one save run at a time: a second request is refused.
// UI thread only.
class AiTextState : public QObject, public AiTextSession {
    Q_OBJECT

public:
    static constexpr int kGenerationCredits = 15;
    static constexpr int kDefaultMaxTurns = 15;

    // Any of the three may be null; the service and the sign-in source must outlive this object.
    AiTextState(AiTextService* service, AiSignInSource* signIn, DesktopAnalytics* analytics, QObject* parent = nullptr);
    // The same with a service the state owns.
    AiTextState(std::unique_ptr<AiTextService> service, AiSignInSource* signIn, DesktopAnalytics* analytics,
                QObject* parent = nullptr);

    // --- fields ---------------------------------------------------------------------------------
    bool signedIn() const;
    int creditBalance() const { return creditBalance_; }
    bool loading() const { return loading_; }
    bool generating() const { return generating_; }
    bool refining() const { return refining_; }
    bool saving() const { return saving_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<std::string>& errorCode() const { return errorCode_; }
    const std::optional<std::string>& sessionId() const { return sessionId_; }
    const QString& briefText() const { return brief_; }
    const QString& treatment() const { return treatment_; }
    const QString& sampleText() const { return sampleText_; }
    const std::vector<AiTextDraft>& drafts() const { return drafts_; }
    const std::vector<AiTextFailure>& failures() const { return failures_; }
    const std::optional<std::string>& selectedDraftKey() const { return selectedDraftKey_; }
    const std::vector<AiTextHistoryItem>& history() const { return history_; }
    int maxTurns() const { return maxTurns_; }
    int turnsUsed() const { return turnsUsed_; }
    AiTextCollection collection() const { return collection_; }
    // The saved design the conversation continues, if any.
    const std::optional<std::string>& editingMediaId() const { return editingMediaId_; }
    const std::set<std::string>& savedDraftKeys() const { return savedDraftKeys_; }
    const std::vector<AiTextSavedMedia>& savedDesigns() const { return savedDesigns_; }

    // --- derived --------------------------------------------------------------------------------
    // A conversation id and at least one draft.
    bool hasConversation() const { return sessionId_.has_value() && !drafts_.empty(); }
    const AiTextDraft* selectedDraft() const;
    bool isDraftSaved(const std::string& key) const { return savedDraftKeys_.count(key) > 0; }
    // A conversation with drafts of which none is saved.
    bool hasUnsavedDrafts() const { return hasConversation() && savedDraftKeys_.empty(); }
    bool isOffline() const { return errorCode_ == "offline"; }
    bool busy() const { return generating_ || refining_ || saving_; }
    // maxTurns - turnsUsed within 0..15.
    int remainingRefinements() const;
    // Signed in, not offline, not busy and at least 15 credits.
    bool canGenerate() const;

    // --- local operations -------------------------------------------------------------------------
    void setCollection(AiTextCollection collection);
    // Reopens a saved design's conversation with that design selected and counted as saved; false
    // (and nothing changed) for a design without a conversation id.
    bool resumeSavedDesign(const AiTextSavedMedia& design);
    // Selects a draft of the conversation and starts its refinement history afresh.
    void selectDraft(const std::string& key);
    // A new sample text makes every design unsaved again.
    void setSampleText(const QString& text);
    void resetSession(bool notify = true);
    // No notification.
    void clearError();

    // --- service operations -----------------------------------------------------------------------
    // Three designs for the trimmed brief; true when at least one arrived.
    QFuture<bool> startSession(const QString& brief);
    // Refines the selected draft; true on success.
    QFuture<bool> refineDraft(const QString& message);
    // Saves one draft with the sample text; the saved design, or none.
    QFuture<std::optional<AiTextSavedMedia>> saveDraft(const std::string& key);
    // Deletes a saved design from the library; false (without a request) while a refresh runs.
    QFuture<bool> deleteSavedMedia(const std::string& id);
    // Stops following the sign-in.
    void dispose();

    // --- AiTextSession ----------------------------------------------------------------------------
    bool isGenerating() const override { return generating_; }
    bool hasDrafts() const override { return hasConversation(); }
    QString brief() const override { return brief_; }
    // Reloads the saved designs and the balance together; does nothing when signed out or while
    // a refresh runs.
    void refresh() override;

signals:
    void changed();

private:
    void onBillingChanged();
    void setError(const AiTextException& error);
    void setInternalError(const QString& text);
    void track(const std::string& event, const Json& properties = Json::object());
    void trackFailure(const char* stage);
    AiTextDraft* mutableDraft(const std::string& key);

    std::unique_ptr<AiTextService> ownedService_;
    AiTextService* service_;
    QPointer<AiSignInSource> signIn_;
    DesktopAnalytics* analytics_;

    bool signedIn_ = false;
    // Bumped at every sign-in change and every new or forgotten conversation: a completion that
    // started under another value is stale.
    uint64_t signInGeneration_ = 0;
    uint64_t sessionGeneration_ = 0;
    int creditBalance_ = 0;
    bool loading_ = false;
    bool generating_ = false;
    bool refining_ = false;
    bool saving_ = false;
    std::optional<QString> errorMessage_;
    std::optional<std::string> errorCode_;
    std::optional<std::string> sessionId_;
    QString brief_;
    QString treatment_;
    QString sampleText_ = QStringLiteral("Your text");
    std::vector<AiTextDraft> drafts_;
    std::vector<AiTextFailure> failures_;
    std::optional<std::string> selectedDraftKey_;
    std::vector<AiTextHistoryItem> history_;
    int maxTurns_ = kDefaultMaxTurns;
    int turnsUsed_ = 0;
    AiTextCollection collection_ = AiTextCollection::presets;
    std::optional<std::string> editingMediaId_;
    std::set<std::string> savedDraftKeys_;
    std::vector<AiTextSavedMedia> savedDesigns_;
};

}  // namespace orvelle
