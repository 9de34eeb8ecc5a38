/*
 * Holds the conversation, the saved designs and the credit balance behind the AI text feature, and
 * changes them as answers of the web service arrive. Each request goes out only after its
 * preconditions hold; the generate, refine, save and refresh paths also raise a flag that their
 * completion lowers. A request notes the account number, and for a generation or refinement also
 * the conversation number, and its answer is stored only if those numbers are unchanged. Listeners
 * hear of new state through changed(), emitted after the fields are written. All of it relies on
 * running on one thread, so the flags and counters need no locks.
 */
#include "ai/model/ai_text_state.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

#include "analytics/model/desktop_analytics.h"

namespace orvelle {

namespace {

// The amount is spelled out here, apart from kGenerationCredits, so the two have to be changed
// together.
const QString kInsufficientCreditsMessage = QStringLiteral("15 RE Zazeze Credits needed");

// Wraps a value in an already finished future, so a refused call answers through the same type as
// a real request without contacting the service.
template <typename T>
QFuture<T> readyAiTextAnswer(T value) {
    return QtFuture::makeReadyFuture(std::move(value));
}

// Keeps "b" or "c" and turns everything else, a missing key included, into "a": "c" stays "c",
// while "d" or no key gives "a". A resumed draft therefore always has one of these three keys.
std::string resumedDraftKey(const std::optional<std::string>& key) {
    if (key == "b" || key == "c") {
        return *key;
    }
    return "a";
}

// A missing text and one of nothing but whitespace both give the fallback, which is returned as it
// is, without trimming.
std::string trimmedOr(const std::optional<std::string>& text, const std::string& fallback) {
    const QString trimmed = QString::fromStdString(text.value_or(std::string())).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed.toStdString();
}

}  // namespace

// Takes the current sign-in as the starting point but loads nothing: the balance stays 0 and the
// library empty until refresh() is called or a sign-in follows.
AiTextState::AiTextState(AiTextService* service, AiSignInSource* signIn, DesktopAnalytics* analytics, QObject* parent)
    : QObject(parent), service_(service), signIn_(signIn), analytics_(analytics) {
    // Set before the signal is connected, because onBillingChanged() compares against it to tell a
    // real change from a repeated signal.
    signedIn_ = signIn && signIn->isSignedIn();
    if (signIn) {
        connect(signIn, &AiSignInSource::changed, this, &AiTextState::onBillingChanged);
    }
}

// Delegates with the raw pointer first and takes ownership afterwards; the parameter keeps the
// service alive in between, and moving the unique_ptr doesn't change the address already stored in
// service_.
AiTextState::AiTextState(std::unique_ptr<AiTextService> service, AiSignInSource* signIn, DesktopAnalytics* analytics,
                         QObject* parent)
    : AiTextState(service.get(), signIn, analytics, parent) {
    ownedService_ = std::move(service);
}

// Cuts only the connections from the sign-in source to this object; requests already under way
// still complete and update the state.
void AiTextState::dispose() {
    if (signIn_) {
        disconnect(signIn_, nullptr, this, nullptr);
    }
}

void AiTextState::onBillingChanged() {
    const bool now = signIn_ && signIn_->isSignedIn();
    // A signal that leaves the sign-in as it was must not count as a change, or running requests
    // would be dropped for nothing.
    if (now == signedIn_) {
        return;
    }
    signedIn_ = now;
    // Has to come before the refresh or the reset below, so that requests sent for the former
    // account are stale from here on. A number is used rather than the flag: signing out and in
    // again during a request moves it from 0 to 2, while the flag would look unchanged.
    ++signInGeneration_;
    if (now) {
        // Does nothing if a refresh of the former account is still running; that one starts the
        // new load itself when it ends.
        refresh();
        return;
    }
    savedDesigns_.clear();
    creditBalance_ = 0;
    // Told not to notify, so listeners get a single changed() once everything of the account is
    // gone.
    resetSession(false);
    clearError();
    emit changed();
}

// Asks the source afresh and also requires a service, unlike signedIn_, which only remembers the
// last known value for onBillingChanged().
bool AiTextState::signedIn() const {
    return service_ && signIn_ && signIn_->isSignedIn();
}

// The pointer leads into drafts_ and is valid only until that vector is next replaced, which a new
// conversation, a reset or a finished refinement does.
const AiTextDraft* AiTextState::selectedDraft() const {
    if (!selectedDraftKey_) {
        return nullptr;
    }
    const auto found = std::find_if(drafts_.begin(), drafts_.end(),
                                    [this](const AiTextDraft& draft) { return draft.key == *selectedDraftKey_; });
    return found == drafts_.end() ? nullptr : &*found;
}

// Finds a draft by key whether or not it is selected, and gives null for an unknown key; the
// pointer has the same short life as that of selectedDraft().
AiTextDraft* AiTextState::mutableDraft(const std::string& key) {
    const auto found =
        std::find_if(drafts_.begin(), drafts_.end(), [&key](const AiTextDraft& draft) { return draft.key == key; });
    return found == drafts_.end() ? nullptr : &*found;
}

// The upper bound holds even if the service grants more: 20 turns with 2 used gives 18, cut to 15.
// More turns used than granted gives 0, not a negative number.
int AiTextState::remainingRefinements() const {
    return std::clamp(maxTurns_ - turnsUsed_, 0, kDefaultMaxTurns);
}

// Being offline is read from the last error code, so this stays false after a connection failure
// until the error is cleared, which refresh() does at its start.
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
        // Leaves before the first field is touched, so a design that can't be continued doesn't
        // disturb the current conversation.
        return false;
    }
    const std::string key = resumedDraftKey(design.draftKey);
    // Makes a generation or refinement still running for the former conversation stale, so its
    // answer can't overwrite the resumed one.
    ++sessionGeneration_;
    sessionId_ = sessionId.toStdString();
    const QString prompt = QString::fromStdString(design.prompt.value_or(std::string())).trimmed();
    // Without a stored prompt the sample text stands in as the brief.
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
    // Clamped as a 64-bit value before the cast, so a huge count can't wrap when narrowed to int:
    // 40 becomes 15, which leaves no refinements.
    turnsUsed_ = static_cast<int>(std::clamp<int64_t>(design.refinementTurnsUsed, 0, kDefaultMaxTurns));
    editingMediaId_ = design.id;
    // Counts as saved from the start, since the draft was just built from the library's copy; a
    // refinement or a new sample text takes that away.
    savedDraftKeys_ = {key};
    clearError();
    emit changed();
    return true;
}

// Choosing the draft that is already selected returns early and so keeps its history; an unknown
// key changes nothing.
void AiTextState::selectDraft(const std::string& key) {
    if (selectedDraftKey_ == key || !mutableDraft(key)) {
        return;
    }
    selectedDraftKey_ = key;
    // The history is sent along with the selected draft at each refinement, so messages about
    // another draft must not remain in it. The turns used stay, because the budget belongs to the
    // whole conversation.
    history_.clear();
    emit changed();
}

void AiTextState::setSampleText(const QString& text) {
    if (text == sampleText_) {
        return;
    }
    sampleText_ = text;
    // The sample text is part of what a save sends, so the library's copies no longer match any
    // draft.
    savedDraftKeys_.clear();
    emit changed();
}

// Forgets the conversation but keeps the library, the balance and the chosen collection. The flags
// of running requests stay up as well; each is lowered by its own completion.
void AiTextState::resetSession(bool notify) {
    ++sessionGeneration_;
    sessionId_.reset();
    brief_.clear();
    treatment_.clear();
    drafts_.clear();
    failures_.clear();
    selectedDraftKey_.reset();
    history_.clear();
    editingMediaId_.reset();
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

void AiTextState::setError(const AiTextException& error) {
    errorMessage_ = error.message;
    errorCode_ = error.code;
    // An error without a balance leaves the last known one in place instead of setting it to 0.
    if (error.balance) {
        creditBalance_ = *error.balance;
    }
}

// For failures that came as an exception rather than as the service's own answer; they share one
// code and never touch the balance.
void AiTextState::setInternalError(const QString& text) {
    errorMessage_ = text;
    errorCode_ = "internal_error";
}

void AiTextState::track(const std::string& event, const Json& properties) {
    if (analytics_) {
        analytics_->track(event, properties);
    }
}

// Reads the reason from errorCode_, so the error has to be set before this is called.
void AiTextState::trackFailure(const char* stage) {
    track("ai_layer_failed", {{"stage", stage}, {"reason", errorCode_.value_or("internal_error")}});
}

QFuture<bool> AiTextState::startSession(const QString& brief) {
    const QString trimmed = brief.trimmed();
    if (trimmed.isEmpty() || generating_ || !service_) {
        return readyAiTextAnswer(false);
    }
    // Checked against the last known balance, so nothing is sent with 14 credits, nor before a
    // first refresh has replaced the initial 0.
    if (creditBalance_ < kGenerationCredits) {
        setError({kInsufficientCreditsMessage, "insufficient_credits", false, std::nullopt});
        emit changed();
        return readyAiTextAnswer(false);
    }
    generating_ = true;
    // The new brief shows at once, while the drafts of the former conversation stay until an
    // answer replaces them.
    brief_ = trimmed;
    clearError();
    track("ai_layer_session_started", {{"capability_version", 2}});
    // Started before the request goes out, so the reported latency covers the whole wait.
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    emit changed();
    const uint64_t account = signInGeneration_;
    const uint64_t session = sessionGeneration_;
    const auto stale = [this, account, session] {
        return account != signInGeneration_ || session != sessionGeneration_;
    };
    // Passing `this` as context runs the continuation on this object's thread and cancels it if
    // the object is destroyed first, so the captured pointer is not used afterwards.
    return service_->start(trimmed.toStdString())
        .then(this,
              [this, stale, stopwatch](const AiTextReply<AiTextSessionStart>& reply) {
                  // Lowered before the stale check, because the flag stands for the request and
                  // not for the conversation; otherwise a reset during the wait would block every
                  // later generation.
                  generating_ = false;
                  bool arrived = false;
                  if (stale()) {
                      // The conversation or the account changed meanwhile: this answer is not theirs.
                  } else if (const auto* error = std::get_if<AiTextException>(&reply)) {
                      setError(*error);
                      trackFailure("start");
                  } else {
                      const auto& start = std::get<AiTextSessionStart>(reply);
                      // A refinement may still be running for the conversation being replaced; the
                      // new number makes its answer stale.
                      ++sessionGeneration_;
                      sessionId_ = start.sessionId;
                      treatment_ = QString::fromStdString(start.treatment);
                      sampleText_ = QString::fromStdString(start.sampleText);
                      drafts_ = start.drafts;
                      failures_ = start.failures;
                      // No draft is chosen yet, so refineDraft() refuses until selectDraft() has
                      // been called.
                      selectedDraftKey_.reset();
                      history_.clear();
                      maxTurns_ = start.maxTurns;
                      turnsUsed_ = start.turnsUsed;
                      if (start.balance) {
                          creditBalance_ = *start.balance;
                      }
                      editingMediaId_.reset();
                      savedDraftKeys_.clear();
                      Json models = Json::array();
                      // Collects each model name once and skips empty ones: drafts with "m1", "m1"
                      // and "" report only "m1".
                      for (const AiTextDraft& draft : drafts_) {
                          if (!draft.model.empty() && std::find(models.begin(), models.end(), draft.model) == models.end()) {
                              models.push_back(draft.model);
                          }
                      }
                      track("ai_layer_drafts_generated", {{"n_ok", static_cast<int64_t>(drafts_.size())},
                                                          {"n_failed", static_cast<int64_t>(failures_.size())},
                                                          {"latency_bucket", aiTextLatencyBucket(stopwatch->elapsed())},
                                                          {"models", models},
                                                          {"capability_version", start.capabilityVersionUsed},
                                                          {"ai_spec_version", start.aiSpecVersion}});
                      // An answer whose drafts all failed still stores its session id and
                      // failures, but the caller gets false.
                      arrived = !drafts_.empty();
                  }
                  emit changed();
                  return arrived;
              })
        .onFailed(this, [this, stale](const std::exception& failure) {
            generating_ = false;
            if (!stale()) {
                setInternalError(QString::fromUtf8(failure.what()));
                trackFailure("start");
            }
            emit changed();
            return false;
        });
}

QFuture<bool> AiTextState::refineDraft(const QString& message) {
    const QString trimmed = message.trimmed();
    const AiTextDraft* draft = selectedDraft();
    // With 15 of 15 turns used the remainder is 0 and the request is refused here, without an
    // error message.
    if (trimmed.isEmpty() || !draft || !sessionId_ || refining_ || remainingRefinements() <= 0 || !service_) {
        return readyAiTextAnswer(false);
    }
    refining_ = true;
    clearError();
    emit changed();
    // Copied, because the selection may move to another draft during the wait; the answer is
    // applied to the draft it was asked for.
    const std::string key = draft->key;
    const std::string text = trimmed.toStdString();
    const uint64_t account = signInGeneration_;
    const uint64_t session = sessionGeneration_;
    const auto stale = [this, account, session] {
        return account != signInGeneration_ || session != sessionGeneration_;
    };
    // The history holds only earlier exchanges; the new message travels separately and joins it
    // after success.
    return service_->refine(*sessionId_, *draft, history_, text)
        .then(this,
              [this, key, text, stale](const AiTextReply<AiTextRefinement>& reply) {
                  refining_ = false;
                  bool refined = false;
                  if (stale()) {
                      // A reset, a new conversation or another account: the refinement is not theirs.
                  } else if (const auto* error = std::get_if<AiTextException>(&reply)) {
                      setError(*error);
                      trackFailure("refine");
                  } else {
                      const auto& refinement = std::get<AiTextRefinement>(reply);
                      // Changes a copy and moves it in at the end, so an exception midway leaves
                      // drafts_ whole. A part the service left null keeps the draft's present one.
                      std::vector<AiTextDraft> drafts = drafts_;
                      for (AiTextDraft& target : drafts) {
                          if (target.key == key) {
                              target = target.withDesign(refinement.style ? refinement.style : target.style,
                                                         refinement.animation ? refinement.animation : target.animation,
                                                         refinement.builtInFallback ? refinement.builtInFallback
                                                                                    : target.builtInFallback);
                          }
                      }
                      drafts_ = std::move(drafts);
                      // The look has changed, so the library's copy no longer matches this draft.
                      savedDraftKeys_.erase(key);
                      // Question and reply are added as a pair and only on success, so a failed
                      // attempt leaves no trace in what the next request sends.
                      history_.push_back({"user", text});
                      history_.push_back({"assistant", refinement.reply});
                      // Takes the service's count instead of adding one here, so the service
                      // decides what a refinement costs.
                      turnsUsed_ = refinement.turnsUsed;
                      track("ai_layer_refine", {{"turn_bucket", aiTextTurnBucket(turnsUsed_)},
                                                {"capability_version", refinement.capabilityVersionUsed},
                                                {"warnings_count", static_cast<int64_t>(refinement.warnings.size())}});
                      refined = true;
                  }
                  emit changed();
                  return refined;
              })
        .onFailed(this, [this, stale](const std::exception& failure) {
            refining_ = false;
            if (!stale()) {
                setInternalError(QString::fromUtf8(failure.what()));
                trackFailure("refine");
            }
            emit changed();
            return false;
        });
}

QFuture<std::optional<AiTextSavedMedia>> AiTextState::saveDraft(const std::string& key) {
    using Saved = std::optional<AiTextSavedMedia>;
    const AiTextDraft* draft = mutableDraft(key);
    const QString copy = sampleText_.trimmed();
    // A sample text of nothing but spaces is refused, as the trimmed copy is what would be saved.
    if (!draft || !sessionId_ || copy.isEmpty() || saving_ || !service_) {
        return readyAiTextAnswer(Saved());
    }
    saving_ = true;
    clearError();
    emit changed();
    const uint64_t account = signInGeneration_;
    // A copy of the draft as sent, so the labels and model reported below describe what was saved
    // even if a refinement changes the draft meanwhile.
    const AiTextDraft sent = *draft;
    return service_->save(*sessionId_, sent, copy.toStdString())
        .then(this,
              [this, key, account, sent](const AiTextReply<AiTextSavedMedia>& reply) {
                  saving_ = false;
                  Saved saved;
                  // The library belongs to the account, so the account number decides whether the
                  // design may enter savedDesigns_.
                  if (account != signInGeneration_) {
                      // Saved under the former account: its library is not this one's.
                  } else if (const auto* error = std::get_if<AiTextException>(&reply)) {
                      setError(*error);
                      trackFailure("save");
                  } else {
                      saved = std::get<AiTextSavedMedia>(reply);
                      // Puts the saved design first and leaves out an older entry with the same
                      // id: saving B again over A, B, C gives B, A, C without a duplicate.
                      std::vector<AiTextSavedMedia> designs{*saved};
                      for (const AiTextSavedMedia& design : savedDesigns_) {
                          if (design.id != saved->id) {
                              designs.push_back(design);
                          }
                      }
                      savedDesigns_ = std::move(designs);
                      savedDraftKeys_.insert(key);
                      Json primitives = Json::array();
                      for (const std::string& label : aiDraftEffectLabels(sent)) {
                          primitives.push_back(label);
                      }
                      track("ai_layer_saved", {{"model", sent.model},
                                               {"ai_spec_version", saved->aiSpecVersion},
                                               {"primitives", primitives},
                                               {"refinement_turn_bucket", aiTextTurnBucket(turnsUsed_)}});
                  }
                  emit changed();
                  return saved;
              })
        .onFailed(this, [this, account](const std::exception& failure) {
            saving_ = false;
            if (account == signInGeneration_) {
                setInternalError(QString::fromUtf8(failure.what()));
                trackFailure("save");
            }
            emit changed();
            return Saved();
        });
}

QFuture<bool> AiTextState::deleteSavedMedia(const std::string& id) {
    // Refused during a refresh, because its list may have been read before the deletion and would
    // bring the design back when stored.
    if (loading_ || !service_) {
        return readyAiTextAnswer(false);
    }
    clearError();
    const uint64_t account = signInGeneration_;
    return service_->deleteMedia(id)
        .then(this,
              [this, id, account](const AiTextReply<AiTextDeleted>& reply) {
                  // The list now belongs to another account, so neither it nor the error is
                  // touched.
                  if (account != signInGeneration_) {
                      return false;
                  }
                  if (const auto* error = std::get_if<AiTextException>(&reply)) {
                      setError(*error);
                      emit changed();
                      return false;
                  }
                  std::vector<AiTextSavedMedia> designs;
                  for (const AiTextSavedMedia& design : savedDesigns_) {
                      if (design.id != id) {
                          designs.push_back(design);
                      }
                  }
                  savedDesigns_ = std::move(designs);
                  // The conversation itself goes on, but no longer refers to a design that has
                  // left the library.
                  if (editingMediaId_ == id) {
                      editingMediaId_.reset();
                  }
                  emit changed();
                  return true;
              })
        .onFailed(this, [this, account](const std::exception& failure) {
            if (account != signInGeneration_) {
                return false;
            }
            setInternalError(QString::fromUtf8(failure.what()));
            emit changed();
            return false;
        });
}

void AiTextState::refresh() {
    // The loading flag keeps this to one refresh at a time, so two answers can't compete to
    // replace the list.
    if (!signedIn() || loading_) {
        return;
    }
    loading_ = true;
    clearError();
    emit changed();
    // Both answers are awaited; the first error met is kept and nothing of a failed load is stored.
    struct PendingRefresh {
        // One for the designs and one for the balance; each request counts down once, whether it
        // answers, reports an error or fails. A further request would need this number raised.
        int outstanding = 2;
        std::optional<std::vector<AiTextSavedMedia>> designs;
        std::optional<int> balance;
        std::optional<AiTextException> error;
        std::optional<QString> internalError;
    };
    auto pending = std::make_shared<PendingRefresh>();
    const uint64_t account = signInGeneration_;
    // Called at the end of each request, in either order; the first call only counts from 2 to 1,
    // and the second stores the outcome.
    const auto finishOne = [this, pending, account] {
        if (--pending->outstanding > 0) {
            return;
        }
        // Must be lowered before the refresh() below, which would otherwise return at once.
        loading_ = false;
        if (account != signInGeneration_) {
            // The former account's library: dropped, and the current one (if any) loaded instead.
            emit changed();
            // Makes up for the load that a sign-in during this refresh could not start; when
            // nobody is signed in it does nothing.
            refresh();
            return;
        }
        // The service's own error wins over an exception, whichever of the two came first.
        if (pending->error) {
            setError(*pending->error);
        } else if (pending->internalError) {
            setInternalError(*pending->internalError);
        } else {
            // With neither error set, both requests have filled their values, so both optionals
            // can be read here.
            savedDesigns_ = std::move(*pending->designs);
            creditBalance_ = *pending->balance;
        }
        emit changed();
    };
    const auto failed = [pending, finishOne](const std::exception& failure) {
        // Keeps the first failure's text if both requests fail, and still counts down so that
        // loading ends.
        pending->internalError = pending->internalError.value_or(QString::fromUtf8(failure.what()));
        finishOne();
    };
    service_->listDesigns()
        .then(this,
              [pending, finishOne](const AiTextReply<std::vector<AiTextSavedMedia>>& reply) {
                  if (const auto* error = std::get_if<AiTextException>(&reply)) {
                      // An error already recorded by the other request is kept, so the first one
                      // is shown.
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
                  if (const auto* error = std::get_if<AiTextException>(&reply)) {
                      pending->error = pending->error.value_or(*error);
                  } else {
                      pending->balance = std::get<int>(reply);
                  }
                  finishOne();
              })
        .onFailed(this, failed);
}

}  // namespace orvelle
