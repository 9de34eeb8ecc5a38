/*
 * Checks the AI text state against a scripted service: a test starts a request on the state, hands
 * over the service's answer by hand, and reads the state once the event loop has delivered it.
 * That order matters, because the busy flags can be seen only between the request and its answer.
 * Refused calls resolve to false without an answer. The cases run from resuming a saved design,
 * through credits and sign-in, to failures, refinement and saving, and look at what each step
 * changes and what it must leave alone.
 */
#include "ai/model/ai_text_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "support/event_loop.h"
#include "support/scripted_ai_text_service.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The state's answers arrive through the event loop.
template <typename T>
T awaitAiTextAnswer(QFuture<T> future) {
    // There is no time limit: a future that still waits for a service answer would loop here
    // forever, so script the answer before calling this.
    while (!future.isFinished()) {
        drainEvents();
    }
    return future.result();
}

// The helper and members below give each test its own service, sign-in and state, so no balance or
// conversation carries over.
class AiTextStateTest : public ::testing::Test {
protected:
    // A signed-in state with `balance` credits, after its first refresh.
    void signIn(int balance) {
        // One refresh asks for both the list and the balance, and loading() stays true until both
        // are answered.
        state_.refresh();
        service_.answerList(std::vector<AiTextSavedMedia>{});
        service_.answerBalance(balance);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    }

    ScriptedAiTextService service_;
    TestSignIn signIn_;
    // Declared last because it holds pointers to the two members above; it is built after them and
    // destroyed before them.
    AiTextState state_{&service_, &signIn_, nullptr};
};

TEST_F(AiTextStateTest, ResumingASavedDesign) {
    // The first fields are what the saved design holds; resumes, key and used are what the state
    // must make of it.
    struct Case {
        const char* name;
        std::optional<std::string> sessionId;
        std::optional<std::string> draftKey;
        int64_t turnsUsed;
        bool resumes;
        std::string key;
        int used;
    };
    // Without a conversation id, or with a blank one, nothing is resumed. A missing, empty or
    // unknown draft key falls back to "a", while "b" and "c" are kept. The id " s9 " is trimmed to
    // "s9", and turns are held between 0 and 15, so 40 gives 15 and -4 gives 0.
    const Case cases[] = {
        {"no conversation", std::nullopt, "a", 0, false, "", 0},
        {"blank conversation", "   ", "a", 0, false, "", 0},
        {"empty key", "s9", "", 3, true, "a", 3},
        {"unknown key", "s9", "d", 0, true, "a", 0},
        {"no key", "s9", std::nullopt, 0, true, "a", 0},
        {"key b", " s9 ", "b", 0, true, "b", 0},
        {"40 turns", "s9", "c", 40, true, "c", 15},
        {"negative turns", "s9", "a", -4, true, "a", 0},
    };
    for (const Case& c : cases) {
        // A fresh state per case has never been refreshed, so it has no credits and startSession
        // is refused at once, without the event loop.
        AiTextState state(&service_, &signIn_, nullptr);
        state.startSession("x");  // leaves an insufficient-credits error behind
        // The spy is attached after that refusal, so it counts the signals of the resume alone.
        QSignalSpy changes(&state, &AiTextState::changed);
        // The helper takes a plain string; the optional set below is what lets a missing key
        // differ from an empty one.
        AiTextSavedMedia design = scriptedSavedDesign("m1", "Neon", c.draftKey.value_or(""));
        design.sessionId = c.sessionId;
        design.draftKey = c.draftKey;
        design.refinementTurnsUsed = c.turnsUsed;
        // The blank prompt and the missing art direction set off the two fallbacks checked below.
        design.prompt = "  ";
        design.artDirection = std::nullopt;
        design.model = "gpt-5.5";
        EXPECT_EQ(state.resumeSavedDesign(design), c.resumes) << c.name;
        if (!c.resumes) {
            // A refused resume touches nothing: no signal is sent and the earlier error is still
            // there.
            EXPECT_EQ(changes.count(), 0) << c.name;
            EXPECT_FALSE(state.sessionId()) << c.name;
            EXPECT_TRUE(state.errorMessage()) << c.name;
            continue;
        }
        // Many fields change, but listeners hear of it once, when the resume is complete.
        EXPECT_EQ(changes.count(), 1) << c.name;
        EXPECT_EQ(state.sessionId(), "s9") << c.name;
        ASSERT_EQ(state.drafts().size(), 1u) << c.name;
        EXPECT_EQ(state.drafts()[0].key, c.key) << c.name;
        EXPECT_EQ(state.drafts()[0].artDirection, "Neon") << "the title stands in for a missing art direction";
        EXPECT_EQ(state.drafts()[0].model, "gpt-5.5");
        EXPECT_EQ(state.selectedDraftKey(), c.key) << c.name;
        EXPECT_EQ(state.turnsUsed(), c.used) << c.name;
        // For example, 3 turns used leave 12, and 40 recorded turns count as 15 and leave 0.
        EXPECT_EQ(state.remainingRefinements(), 15 - c.used) << c.name;
        // The draft came from the library, so it counts as saved from the start.
        EXPECT_EQ(state.savedDraftKeys(), std::set<std::string>{c.key}) << c.name;
        EXPECT_EQ(state.briefText(), "Night Ride") << "a blank prompt gives the sample text";
        EXPECT_EQ(state.treatment(), "Continue refining this saved RE Zazeze Text design.");
        EXPECT_EQ(state.editingMediaId(), "m1");
        EXPECT_FALSE(state.errorMessage()) << c.name;
        EXPECT_FALSE(state.hasUnsavedDrafts()) << c.name;
    }
}

TEST_F(AiTextStateTest, GenerationNeedsASignInAndFifteenCredits) {
    EXPECT_FALSE(state_.canGenerate()) << "no credits before the first refresh";
    // One credit below the price of a generation, to test the boundary together with the 15
    // further down.
    signIn(14);
    EXPECT_FALSE(state_.canGenerate());
    EXPECT_FALSE(awaitAiTextAnswer(state_.startSession("Neon sign")));
    EXPECT_EQ(state_.errorMessage(), "15 RE Zazeze Credits needed");
    EXPECT_EQ(state_.errorCode(), "insufficient_credits");
    // The refusal came from the state itself; the service was never asked.
    EXPECT_TRUE(service_.briefs.empty());

    signIn(15);
    EXPECT_TRUE(state_.canGenerate());
    EXPECT_FALSE(state_.errorMessage()) << "a refresh clears the error";
    // The balance is sufficient here, so it is the blank text alone that stops the request.
    EXPECT_FALSE(awaitAiTextAnswer(state_.startSession("   "))) << "a blank brief does nothing";
    signIn_.setSignedIn(false);
    EXPECT_FALSE(state_.canGenerate());
    EXPECT_EQ(state_.creditBalance(), 0) << "signing out forgets the balance";
    signIn_.setSignedIn(true);
    EXPECT_TRUE(state_.loading()) << "signing in reloads";
    // The sign-in started this refresh itself, so only its two answers are scripted.
    service_.answerList(std::vector<AiTextSavedMedia>{});
    service_.answerBalance(15);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));

    // The future is left unanswered for now, so that the busy state can be looked at.
    QFuture<bool> generated = state_.startSession("  Neon sign  ");
    EXPECT_TRUE(state_.generating());
    EXPECT_FALSE(state_.canGenerate()) << "busy";
    EXPECT_EQ(state_.briefText(), "Neon sign");
    EXPECT_FALSE(awaitAiTextAnswer(state_.startSession("again"))) << "one generation at a time";
    // One entry proves that the second call sent nothing and that the brief was trimmed before
    // sending.
    EXPECT_EQ(service_.briefs, std::vector<std::string>{"Neon sign"});
    // The 0 is the balance after the generation, which the state takes over below.
    AiTextSessionStart start = scriptedSession({scriptedDraft("a"), scriptedDraft("b")}, 0);
    // One failed model beside two drafts does not fail the generation; it is listed in failures().
    start.failures = {{"safety_refusal", "gpt-5.4"}};
    service_.answerStart(start);
    EXPECT_TRUE(awaitAiTextAnswer(generated));
    EXPECT_FALSE(state_.generating());
    EXPECT_TRUE(state_.hasConversation());
    EXPECT_TRUE(state_.hasUnsavedDrafts());
    EXPECT_EQ(state_.sampleText(), "Night Ride");
    EXPECT_EQ(state_.failures().size(), 1u);
    EXPECT_EQ(state_.creditBalance(), 0);

    // A generation that yields no draft leaves only the new balance.
    state_.resetSession();
    // With 30 credits and an answer that reports 15, the new balance can be told from the old one.
    signIn(30);
    QFuture<bool> empty = state_.startSession("Neon sign");
    service_.answerStart(scriptedSession({}, 15));
    EXPECT_FALSE(awaitAiTextAnswer(empty));
    EXPECT_FALSE(state_.hasConversation());
    EXPECT_EQ(state_.creditBalance(), 15);
}

TEST_F(AiTextStateTest, FailuresBecomeTheErrorShown) {
    signIn(100);
    QFuture<bool> offline = state_.startSession("Neon");
    service_.answerStart(
        AiTextException{"RE Zazeze is offline. Check your connection and try again.", "offline", true, 40});
    EXPECT_FALSE(awaitAiTextAnswer(offline));
    EXPECT_TRUE(state_.isOffline());
    // The 40 credits would be enough, so it is the offline error that blocks. startSession still
    // sends a new request below, which is how the user gets out of this state.
    EXPECT_FALSE(state_.canGenerate());
    EXPECT_EQ(state_.creditBalance(), 40) << "an error may carry the balance";

    QFuture<bool> broken = state_.startSession("Neon");
    EXPECT_FALSE(state_.errorMessage()) << "a new request clears the error first";
    // This failure brings only a text, so the state supplies the code internal_error and shows the
    // text as it is.
    service_.failStart("socket closed");
    EXPECT_FALSE(awaitAiTextAnswer(broken));
    EXPECT_EQ(state_.errorCode(), "internal_error");
    EXPECT_EQ(state_.errorMessage(), "socket closed");
    EXPECT_FALSE(state_.generating());

    // A refresh that fails in one half stores nothing of the other.
    state_.refresh();
    // The list half succeeds, yet its design must not appear, because the balance half fails.
    service_.answerList(std::vector<AiTextSavedMedia>{scriptedSavedDesign("m1", "Neon", "a")});
    service_.answerBalance(AiTextException{"RE Zazeze took too long to respond.", "offline", true, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    EXPECT_TRUE(state_.savedDesigns().empty());
    EXPECT_TRUE(state_.isOffline());
}

TEST_F(AiTextStateTest, RefiningAndSavingTheConversation) {
    signIn(100);
    QFuture<bool> generated = state_.startSession("Neon");
    service_.answerStart(scriptedSession({scriptedDraft("a"), scriptedDraft("b"), scriptedDraft("c")}));
    ASSERT_TRUE(awaitAiTextAnswer(generated));

    // A generation selects none of its drafts, so refining needs a selectDraft first.
    EXPECT_FALSE(awaitAiTextAnswer(state_.refineDraft("brighter"))) << "nothing selected";
    state_.selectDraft("z");
    EXPECT_FALSE(state_.selectedDraftKey()) << "no such draft";
    state_.selectDraft("b");
    QFuture<std::optional<AiTextSavedMedia>> saved = state_.saveDraft("b");
    EXPECT_TRUE(state_.saving());
    service_.answerSave(scriptedSavedDesign("m2", "Neon B", "b"));
    ASSERT_TRUE(awaitAiTextAnswer(saved));
    EXPECT_TRUE(state_.isDraftSaved("b"));
    // The sample text goes along with the save, although saveDraft is given only the key.
    EXPECT_EQ(service_.saveCalls.back().sampleText, "Night Ride");

    QFuture<bool> refined = state_.refineDraft("  brighter  ");
    EXPECT_TRUE(state_.refining());
    AiTextRefinement refinement;
    refinement.style = TextOverlayStyle().copyWith({.fillColor = 0xFFFF0000});
    refinement.reply = "Brighter it is.";
    refinement.turnsUsed = 1;
    service_.answerRefine(refinement);
    EXPECT_TRUE(awaitAiTextAnswer(refined));
    EXPECT_EQ(service_.refineCalls.back().message, "brighter");
    EXPECT_EQ(state_.selectedDraft()->style->fillColor(), 0xFFFF0000);
    EXPECT_FALSE(state_.isDraftSaved("b")) << "a refined design is unsaved again";
    // The history holds the trimmed message, then the reply, in the order of the talk.
    EXPECT_EQ(state_.history(),
              (std::vector<AiTextHistoryItem>{{"user", "brighter"}, {"assistant", "Brighter it is."}}));
    EXPECT_EQ(state_.remainingRefinements(), 14);

    // Saving again puts the design first once; a new sample text unsaves every design.
    QFuture<std::optional<AiTextSavedMedia>> again = state_.saveDraft("b");
    service_.answerSave(scriptedSavedDesign("m2", "Neon B2", "b"));
    awaitAiTextAnswer(again);
    // The second save returned the same id, m2, so it replaces the entry instead of adding one.
    ASSERT_EQ(state_.savedDesigns().size(), 1u);
    EXPECT_EQ(state_.savedDesigns()[0].title, "Neon B2");
    state_.setSampleText("Day Ride");
    EXPECT_TRUE(state_.savedDraftKeys().empty());
    state_.selectDraft("a");
    EXPECT_TRUE(state_.history().empty()) << "another draft starts its own refinement";

    state_.setCollection(AiTextCollection::reZazeze);
    state_.resetSession();
    EXPECT_FALSE(state_.hasConversation());
    EXPECT_EQ(state_.sampleText(), "Your text");
    EXPECT_EQ(state_.remainingRefinements(), 15);
    EXPECT_EQ(state_.collection(), AiTextCollection::reZazeze) << "the tab is not part of the conversation";
    // The library belongs to the user and not to the conversation, so a reset keeps it.
    EXPECT_EQ(state_.savedDesigns().size(), 1u);
}

}  // namespace
