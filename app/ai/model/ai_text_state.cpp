#include "ai/model/ai_text_state.h"

#include <algorithm>
#include <memory>

#include "analytics/model/desktop_analytics.h"

namespace orvelle {

namespace {

const QString kInsufficientCreditsMessage = QStringLiteral("15 RE Zazeze Credits needed");

template <typename T>
QFuture<T> readyAiTextAnswer(T value) {
    return QtFuture::makeReadyFuture(std::move(value));
}

std::string resumedDraftKey(const std::optional<std::string>& key) {
    if (key == "b" || key == "c") {
        return *key;
    }
    return "a";
}

std::string trimmedOr(const std::optional<std::string>& text, const std::string& fallback) {
    const QString trimmed = QString::fromStdString(text.value_or(std::string())).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed.toStdString();
}

}  // namespace

AiTextState::AiTextState(AiTextService* service, AiSignInSource* signIn, DesktopAnalytics* analytics, QObject* parent)
    : QObject(parent), service_(service), signIn_(signIn), analytics_(analytics) {
    if (signIn) {
        connect(signIn, &AiSignInSource::changed, this, &AiTextState::changed);
    }
}

bool AiTextState::signedIn() const {
    return service_ && signIn_ && signIn_->isSignedIn();
}

const AiTextDraft* AiTextState::selectedDraft() const {
    if (!selectedDraftKey_) {
        return nullptr;
    }
    const auto found = std::find_if(drafts_.begin(), drafts_.end(),
                                    [this](const AiTextDraft& draft) { return draft.key == *selectedDraftKey_; });
    return found == drafts_.end() ? nullptr : &*found;
}

AiTextDraft* AiTextState::mutableDraft(const std::string& key) {
    const auto found =
        std::find_if(drafts_.begin(), drafts_.end(), [&key](const AiTextDraft& draft) { return draft.key == key; });
    return found == drafts_.end() ? nullptr : &*found;
}

int AiTextState::remainingRefinements() const {
    return std::clamp(maxTurns_ - turnsUsed_, 0, kDefaultMaxTurns);
}

bool AiTextState::canGenerate() const {
    return signedIn() && !isOffline() && !busy() && creditBalance_ >= kGenerationCredits;
}

void AiTextState::setCollection(AiTextCollection collection) {
    if (collection == collection_) {
        return;
    }
    collection_ = collection;
    emit changed();
}

bool AiTextState::resumeSavedDesign(const AiTextSavedMedia& design) {
    const QString sessionId = QString::fromStdString(design.sessionId.value_or(std::string())).trimmed();
    if (sessionId.isEmpty()) {
        return false;
    }
    const std::string key = resumedDraftKey(design.draftKey);
    sessionId_ = sessionId.toStdString();
    const QString prompt = QString::fromStdString(design.prompt.value_or(std::string())).trimmed();
    brief_ = prompt.isEmpty() ? QString::fromStdString(design.sampleText) : prompt;
    treatment_ = QStringLiteral("Continue refining this saved RE Zazeze Text design.");
    sampleText_ = QString::fromStdString(design.sampleText);
    AiTextDraft draft;
    draft.key = key;
    draft.artDirection = trimmedOr(design.artDirection, design.title);
    draft.style = design.style;
    draft.animation = design.animation;
    draft.builtInFallback = design.builtInFallback;
    draft.model = design.model.value_or(std::string());
    drafts_ = {std::move(draft)};
    failures_.clear();
    selectedDraftKey_ = key;
    history_.clear();
    maxTurns_ = kDefaultMaxTurns;
    turnsUsed_ = static_cast<int>(std::clamp<int64_t>(design.refinementTurnsUsed, 0, kDefaultMaxTurns));
    resumedDesignId_ = design.id;
    savedDraftKeys_ = {key};
    clearError();
    emit changed();
    return true;
}

void AiTextState::selectDraft(const std::string& key) {
    if (selectedDraftKey_ == key || !mutableDraft(key)) {
        return;
    }
    selectedDraftKey_ = key;
    history_.clear();
    emit changed();
}

void AiTextState::setSampleText(const QString& text) {
    if (text == sampleText_) {
        return;
    }
    sampleText_ = text;
    savedDraftKeys_.clear();
    emit changed();
}

void AiTextState::resetSession(bool notify) {
    sessionId_.reset();
    brief_.clear();
    treatment_.clear();
    drafts_.clear();
    failures_.clear();
    selectedDraftKey_.reset();
    history_.clear();
    resumedDesignId_.reset();
    savedDraftKeys_.clear();
    sampleText_ = QStringLiteral("Your text");
    maxTurns_ = kDefaultMaxTurns;
    turnsUsed_ = 0;
    clearError();
    if (notify) {
        emit changed();
    }
}

void AiTextState::clearError() {
    errorMessage_.reset();
    errorCode_.reset();
}

void AiTextState::setError(const AiTextServiceError& error) {
    errorMessage_ = error.message;
    errorCode_ = error.code;
    if (error.balance) {
        creditBalance_ = *error.balance;
    }
}

void AiTextState::setInternalError(const QString& text) {
    errorMessage_ = text;
    errorCode_ = "internal_error";
}

void AiTextState::track(const std::string& event, const Json& properties) {
    if (analytics_) {
        analytics_->track(event, properties);
    }
}

QFuture<bool> AiTextState::startSession(const QString& brief) {
    const QString trimmed = brief.trimmed();
    if (trimmed.isEmpty() || generating_ || !service_) {
        return readyAiTextAnswer(false);
    }
    if (creditBalance_ < kGenerationCredits) {
        setError({kInsufficientCreditsMessage, "insufficient_credits", std::nullopt});
        emit changed();
        return readyAiTextAnswer(false);
    }
    generating_ = true;
    brief_ = trimmed;
    clearError();
    track("ai_layer_session_started");
    emit changed();
    return service_->start(trimmed.toStdString())
        .then(this,
              [this](const AiTextReply<AiTextSessionStart>& reply) {
                  generating_ = false;
                  bool arrived = false;
                  if (const auto* error = std::get_if<AiTextServiceError>(&reply)) {
                      setError(*error);
                      track("ai_layer_failed", {{"stage", "start"}});
                  } else {
                      const auto& start = std::get<AiTextSessionStart>(reply);
                      sessionId_ = start.sessionId;
                      treatment_ = QString::fromStdString(start.treatment);
                      sampleText_ = QString::fromStdString(start.sampleText);
                      drafts_ = start.drafts;
                      failures_ = start.failures;
                      selectedDraftKey_.reset();
                      history_.clear();
                      maxTurns_ = start.maxTurns;
                      turnsUsed_ = start.turnsUsed;
                      if (start.balance) {
                          creditBalance_ = *start.balance;
                      }
                      resumedDesignId_.reset();
                      savedDraftKeys_.clear();
                      track("ai_layer_drafts_generated", {{"draft_count", static_cast<int64_t>(drafts_.size())}});
                      arrived = !drafts_.empty();
                  }
                  emit changed();
                  return arrived;
              })
        .onFailed(this, [this](const std::exception& failure) {
            generating_ = false;
            setInternalError(QString::fromUtf8(failure.what()));
            track("ai_layer_failed", {{"stage", "start"}});
            emit changed();
            return false;
        });
}

QFuture<bool> AiTextState::refineDraft(const QString& message) {
    const QString trimmed = message.trimmed();
    const AiTextDraft* draft = selectedDraft();
    if (trimmed.isEmpty() || !draft || !sessionId_ || refining_ || remainingRefinements() <= 0 || !service_) {
        return readyAiTextAnswer(false);
    }
    refining_ = true;
    clearError();
    emit changed();
    const std::string key = draft->key;
    const std::string text = trimmed.toStdString();
    return service_->refine(*sessionId_, *draft, history_, text)
        .then(this,
              [this, key, text](const AiTextReply<AiTextRefinement>& reply) {
                  refining_ = false;
                  bool refined = false;
                  if (const auto* error = std::get_if<AiTextServiceError>(&reply)) {
                      setError(*error);
                      track("ai_layer_failed", {{"stage", "refine"}});
                  } else if (AiTextDraft* target = mutableDraft(key)) {
                      const auto& refinement = std::get<AiTextRefinement>(reply);
                      target->style = refinement.style ? refinement.style : target->style;
                      target->animation = refinement.animation ? refinement.animation : target->animation;
                      target->builtInFallback =
                          refinement.builtInFallback ? refinement.builtInFallback : target->builtInFallback;
                      savedDraftKeys_.erase(key);
                      history_.push_back({"user", text});
                      history_.push_back({"assistant", refinement.reply});
                      turnsUsed_ = refinement.turnsUsed;
                      track("ai_layer_refine");
                      refined = true;
                  }
                  emit changed();
                  return refined;
              })
        .onFailed(this, [this](const std::exception& failure) {
            refining_ = false;
            setInternalError(QString::fromUtf8(failure.what()));
            track("ai_layer_failed", {{"stage", "refine"}});
            emit changed();
            return false;
        });
}

QFuture<std::optional<AiTextSavedMedia>> AiTextState::saveDraft(const std::string& key) {
    using Saved = std::optional<AiTextSavedMedia>;
    const AiTextDraft* draft = mutableDraft(key);
    if (!draft || !sessionId_ || sampleText_.trimmed().isEmpty() || saving_ || !service_) {
        return readyAiTextAnswer(Saved());
    }
    saving_ = true;
    clearError();
    emit changed();
    return service_->save(*sessionId_, *draft, sampleText_.toStdString())
        .then(this,
              [this, key](const AiTextReply<AiTextSavedMedia>& reply) {
                  saving_ = false;
                  Saved saved;
                  if (const auto* error = std::get_if<AiTextServiceError>(&reply)) {
                      setError(*error);
                      track("ai_layer_failed", {{"stage", "save"}});
                  } else {
                      saved = std::get<AiTextSavedMedia>(reply);
                      std::erase_if(savedDesigns_,
                                    [&saved](const AiTextSavedMedia& design) { return design.id == saved->id; });
                      savedDesigns_.insert(savedDesigns_.begin(), *saved);
                      savedDraftKeys_.insert(key);
                      track("ai_layer_saved");
                  }
                  emit changed();
                  return saved;
              })
        .onFailed(this, [this](const std::exception& failure) {
            saving_ = false;
            setInternalError(QString::fromUtf8(failure.what()));
            track("ai_layer_failed", {{"stage", "save"}});
            emit changed();
            return Saved();
        });
}

void AiTextState::refresh() {
    if (!signedIn() || loading_) {
        return;
    }
    loading_ = true;
    clearError();
    emit changed();
    // Both answers are awaited; the first error met is kept and nothing of a failed load is stored.
    struct PendingRefresh {
        int outstanding = 2;
        std::optional<std::vector<AiTextSavedMedia>> designs;
        std::optional<int> balance;
        std::optional<AiTextServiceError> error;
        std::optional<QString> internalError;
    };
    auto pending = std::make_shared<PendingRefresh>();
    const auto finishOne = [this, pending] {
        if (--pending->outstanding > 0) {
            return;
        }
        loading_ = false;
        if (pending->error) {
            setError(*pending->error);
        } else if (pending->internalError) {
            setInternalError(*pending->internalError);
        } else {
            savedDesigns_ = std::move(*pending->designs);
            creditBalance_ = *pending->balance;
        }
        emit changed();
    };
    const auto failed = [pending, finishOne](const std::exception& failure) {
        pending->internalError = pending->internalError.value_or(QString::fromUtf8(failure.what()));
        finishOne();
    };
    service_->listDesigns()
        .then(this,
              [pending, finishOne](const AiTextReply<std::vector<AiTextSavedMedia>>& reply) {
                  if (const auto* error = std::get_if<AiTextServiceError>(&reply)) {
                      pending->error = pending->error.value_or(*error);
                  } else {
                      pending->designs = std::get<std::vector<AiTextSavedMedia>>(reply);
                  }
                  finishOne();
              })
        .onFailed(this, failed);
    service_->balance()
        .then(this,
              [pending, finishOne](const AiTextReply<int>& reply) {
                  if (const auto* error = std::get_if<AiTextServiceError>(&reply)) {
                      pending->error = pending->error.value_or(*error);
                  } else {
                      pending->balance = std::get<int>(reply);
                  }
                  finishOne();
              })
        .onFailed(this, failed);
}

}  // namespace orvelle
