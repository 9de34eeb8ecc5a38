/*
 * Drives the composer widget through simulated clicks and keystrokes while a scripted service
 * holds back its answers until the test gives them, so the state between a request and its reply
 * can be checked too. A test usually loads a project, signs in with a balance, opens the composer
 * and generates drafts, then refines, saves, previews or discards them. Checks read the widget,
 * the shared AI state, the project's preview clips and the calls the service recorded. After
 * giving an answer, a test waits on the event loop for its effect before it checks further.
 */
#include "editors/view/ai_text_composer.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ai/model/ai_text_state.h"
#include "ai/view/draft_card.h"
#include "ai/view/ai_text_notices.h"
#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/scripted_ai_text_service.h"
#include "support/studio_state_fixture.h"
#include "support/timeline_builders.h"
#include "theme/view/ai_gradient_button.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Holds everything one test needs, fresh for each test. The composer is created by openComposer()
// rather than the constructor, so a test can choose what is loaded and who is signed in before the
// widget first appears.
class AiTextComposerTest : public ::testing::Test {
protected:
    AiTextComposerTest() {
        window_.resize(340, 1400);
        snackbar_ = new SnackbarHost(&window_);
    }
    // Deletes the composer while every member it was given is still alive. A test that has already
    // deleted it must leave the pointer null, which makes this a no-op.
    ~AiTextComposerTest() override { delete composer_; }

    // Without a video the timeline is empty, though the asset is still in the project. May be
    // called again under an open composer to swap the project.
    void loadProject(bool withVideo) {
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline = withVideo ? timelineOf({videoClip("v1", 0, 20000)}) : timelineOf({});
        project_.loadProject(project);
    }
    // Signed in with `balance` credits, after a refresh.
    void signIn(int balance) {
        // The refresh sends out two requests, and both the saved list and the balance are answered
        // before the wait for loading to end.
        ai_.refresh();
        service_.answerList(std::vector<AiTextSavedMedia>{});
        service_.answerBalance(balance);
        // A failed ASSERT in a helper leaves only the helper; the calling test runs on.
        ASSERT_TRUE(waitUntil([&] { return !ai_.loading(); }));
    }
    // The snack bar goes in as a callable, and the close callback only counts, so closing does not
    // destroy the composer. The window is shown as well because isVisible() is true only when the
    // parents are visible too, and many checks rely on it.
    void openComposer() {
        composer_ = new AiTextComposer(
            ai_, {&studio_.studio(), &project_, [this] { return snackbar_; }}, [this] { ++closes_; }, &window_);
        composer_->resize(340, 1400);
        window_.show();
        composer_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    // A generation of the given drafts through the Generate button.
    void generate(std::vector<std::string> keys) {
        // Needs an open composer that shows the brief, and a balance that enables Generate. The
        // keys are typed into the field as it stands; it is not cleared first.
        QTest::keyClicks(composer_->briefField(), "Fiery neon letters");
        QTest::mouseClick(composer_->generateButton(), Qt::LeftButton);
        std::vector<AiTextDraft> drafts;
        for (const std::string& key : keys) {
            drafts.push_back(scriptedDraft(key, "Design " + key));
        }
        // The number of drafts is up to the caller. Each key becomes part of its widgets' object
        // names, such as save-ai-text-a, and each title shows up in messages as "Design a".
        service_.answerStart(scriptedSession(drafts));
        ASSERT_TRUE(waitUntil([&] { return composer_->showsResults(); }));
    }
    // Searches the whole widget tree below the composer by object name and gives null when nothing
    // matches, which one test uses to show that a card is gone.
    template <typename T>
    T* find(const QString& name) const {
        return composer_->findChild<T*>(name);
    }
    DraftCard* card(const std::string& key) const {
        return find<DraftCard>(QStringLiteral("ai-text-result-") + QString::fromStdString(key));
    }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
    // Waits for a save to be pending first, because in a run of saves the next one starts only
    // after the last was answered. For key "c" the saved design gets the id "m-c", which the
    // preview test later looks for on the clip.
    void answerSave(const std::string& key) {
        ASSERT_TRUE(waitUntil([&] { return service_.waitingSaves() > 0; }));
        service_.answerSave(scriptedSavedDesign("m-" + key, "Design " + key, key));
    }

    // Order matters: the AI state takes pointers to the service and the sign-in, so both are
    // declared before it and outlive it. The window comes after all the state, so it is destroyed
    // before any of it.
    ScriptedAiTextService service_;
    TestSignIn signIn_;
    AiTextState ai_{&service_, &signIn_, nullptr};
    StudioFixture studio_;
    ProjectState project_{nullptr};
    QWidget window_;
    SnackbarHost* snackbar_;
    AiTextComposer* composer_ = nullptr;
    int closes_ = 0;
};

// Goes from signed out, to one credit short, to just enough on the same open composer, so the
// notice found at the start has to update in place.
TEST_F(AiTextComposerTest, TheAccountAndBalanceDecideWhetherGenerateWorks) {
    signIn_.setSignedIn(false);
    loadProject(true);
    openComposer();
    auto* notice = find<InlineNotice>("ai-inline-notice");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text()->text(), "Sign in to generate and save RE Zazeze Text.");
    EXPECT_EQ(button("ai-text-account")->text(), "Sign in");
    EXPECT_FALSE(composer_->generateButton()->isEnabled());
    QTest::mouseClick(button("ai-text-account"), Qt::LeftButton);
    EXPECT_EQ(studio_.studio().rightPanelId(), "account");

    signIn_.setSignedIn(true);
    struct Case {
        int balance;
        bool enabled;
    };
    // Both sides of the limit: at 14 Generate is off and the notice and account button show; at 15
    // all three are the other way round.
    for (const Case c : {Case{14, false}, Case{15, true}}) {
        signIn(c.balance);
        EXPECT_EQ(composer_->generateButton()->isEnabled(), c.enabled) << c.balance;
        EXPECT_EQ(notice->isVisible(), !c.enabled) << c.balance;
        EXPECT_EQ(button("ai-text-account")->isVisible(), !c.enabled) << c.balance;
        if (!c.enabled) {
            EXPECT_EQ(notice->text()->text(), "15 RE Zazeze Credits needed. Your description will be preserved.");
            EXPECT_EQ(button("ai-text-account")->text(), "View account");
        }
    }

    // Generating: the brief goes out trimmed, the field locks, and the results replace the brief.
    QTest::keyClicks(composer_->briefField(), "  Fiery neon letters ");
    // No answer has been given yet, so the checks that follow see the composer while it is
    // generating.
    QTest::mouseClick(composer_->generateButton(), Qt::LeftButton);
    EXPECT_EQ(service_.briefs, std::vector<std::string>{"Fiery neon letters"});
    EXPECT_FALSE(composer_->briefField()->isEnabled());
    EXPECT_EQ(composer_->generateButton()->text(), "Creating three designs\u2026");
    EXPECT_FALSE(composer_->generateButton()->isEnabled());
    // Two drafts and one failure account for the three designs of a generation, which gives the "2
    // designs are ready. 1 ..." summary below.
    AiTextSessionStart start = scriptedSession({scriptedDraft("a"), scriptedDraft("b")});
    start.failures = {{"safety_refusal", "gpt-5.4"}};
    service_.answerStart(start);
    ASSERT_TRUE(waitUntil([&] { return composer_->showsResults(); }));
    // Nothing was typed here: the preview text is filled in when the session starts. Other tests
    // add to this same text.
    EXPECT_EQ(composer_->previewTextField()->text(), "Night Ride");
    auto* failures = find<InlineNotice>("ai-text-failures");
    EXPECT_TRUE(failures->isVisible());
    EXPECT_TRUE(failures->text()->text().startsWith("2 designs are ready. 1 GPT-5.4 design"));
}

// Inserting in one go takes the path of a paste, where a limit checked per key press would not be
// enough. No project is loaded, so this also shows that generating does not depend on footage.
TEST_F(AiTextComposerTest, TheBriefKeepsToItsLimitWhenPasted) {
    signIn(100);
    openComposer();
    // 2500 characters go in and the first 2000 stay; the insert is cut rather than refused.
    composer_->briefField()->insertPlainText(QString(2500, QLatin1Char('x')));
    EXPECT_EQ(composer_->briefField()->toPlainText().size(), 2000);
    generate({"a"});
    composer_->previewTextField()->setFocus();
    // Selecting all makes the insert replace the text already there, so the 200 that remain of the
    // 300 are all new.
    composer_->previewTextField()->selectAll();
    composer_->previewTextField()->insert(QString(300, QLatin1Char('y')));
    EXPECT_EQ(composer_->previewTextField()->text().size(), 200);
}

TEST_F(AiTextComposerTest, AnOfflineErrorStopsEverythingButStartingFresh) {
    loadProject(true);
    signIn(100);
    openComposer();
    generate({"a", "b", "c"});
    // Refining needs both a selected design and some words; with b chosen and "brighter" typed,
    // the button comes on.
    QTest::mouseClick(button("select-refine-ai-text-b"), Qt::LeftButton);
    QTest::keyClicks(composer_->refinementField(), "brighter");
    EXPECT_TRUE(composer_->refineButton()->isEnabled());
    EXPECT_TRUE(composer_->saveButton()->isEnabled());

    // While the refinement runs, saving and starting over are both locked, so the session cannot
    // change under the pending answer.
    QTest::mouseClick(composer_->refineButton(), Qt::LeftButton);
    EXPECT_EQ(composer_->refineButton()->text(), "Refining design\u2026");
    EXPECT_FALSE(composer_->saveButton()->isEnabled());
    EXPECT_FALSE(composer_->startFreshButton()->isEnabled());
    service_.answerRefine(
        AiTextException{"RE Zazeze is offline. Check your connection and try again.", "offline", true, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return !ai_.refining(); }));
    EXPECT_FALSE(composer_->refineButton()->isEnabled());
    EXPECT_FALSE(composer_->refinementField()->isEnabled());
    EXPECT_FALSE(composer_->saveButton()->isEnabled());
    EXPECT_TRUE(composer_->startFreshButton()->isEnabled());
    EXPECT_EQ(composer_->refinementField()->toPlainText(), "brighter") << "a failed refinement keeps its words";
    // The composer can hold several error notices at once, shown or hidden, so it is enough that
    // one visible notice carries the message.
    const auto errors = composer_->findChildren<ErrorNotice*>();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](ErrorNotice* notice) {
        return notice->isVisible() && notice->text()->text().startsWith("RE Zazeze is offline.");
    }));
    // Several retry buttons may share this object name, so findChild could return a hidden one.
    // The loop picks one that can be clicked.
    QPushButton* retry = nullptr;
    for (auto* candidate : composer_->findChildren<QPushButton*>("retry-ai-text-connection")) {
        if (candidate->isVisible()) {
            retry = candidate;
        }
    }
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_TRUE(ai_.loading());
    EXPECT_FALSE(retry->isEnabled()) << "no second refresh while one runs";
    // A completed refresh ends the offline state. Refine comes back without more typing because
    // "brighter" is still in the field.
    service_.answerList(std::vector<AiTextSavedMedia>{});
    service_.answerBalance(100);
    ASSERT_TRUE(waitUntil([&] { return !ai_.loading(); }));
    EXPECT_TRUE(composer_->refineButton()->isEnabled());
    EXPECT_FALSE(retry->isVisible());
}

TEST_F(AiTextComposerTest, TheSaveButtonNamesWhatItSavesAndFollowsTheCopy) {
    loadProject(true);
    signIn(100);
    openComposer();
    generate({"a", "b", "c"});
    EXPECT_EQ(composer_->saveButton()->text(), "Save unsaved designs");
    // A save started on one card turns off Save on the others until it is answered, while Preview
    // stays available.
    QTest::mouseClick(button("save-ai-text-a"), Qt::LeftButton);
    EXPECT_FALSE(button("save-ai-text-b")->isEnabled()) << "one save at a time";
    EXPECT_TRUE(button("preview-ai-text-b")->isEnabled());
    answerSave("a");
    ASSERT_TRUE(waitUntil([&] { return button("save-ai-text-a")->text() == QString("Saved"); }));
    EXPECT_FALSE(button("save-ai-text-a")->isEnabled());
    EXPECT_EQ(snackbar_->text(), "Saved \u201CDesign a\u201D to RE Zazeze Text.");
    for (const std::string key : {"b", "c"}) {
        QTest::mouseClick(button(QString::fromStdString("save-ai-text-" + key)), Qt::LeftButton);
        answerSave(key);
        ASSERT_TRUE(waitUntil([&] { return ai_.isDraftSaved(key); }));
    }
    EXPECT_FALSE(composer_->saveButton()->isEnabled()) << "every design is saved";

    // A draft counts as saved only together with its copy. Changing "Night Ride" to "Night Ride!"
    // makes all three drafts unsaved again, so both the main button and the card's button come
    // back.
    QTest::keyClick(composer_->previewTextField(), Qt::Key_Exclam);
    EXPECT_EQ(ai_.sampleText(), "Night Ride!");
    EXPECT_TRUE(composer_->saveButton()->isEnabled());
    EXPECT_EQ(button("save-ai-text-a")->text(), "Save");

    // One draft, or a resumed design: saved as one new text.
    ai_.resetSession();
    // The reset brought the brief back, which generate() needs. With a single draft the label no
    // longer speaks of several designs.
    generate({"a"});
    EXPECT_EQ(composer_->saveButton()->text(), "Save as new AI Text");
    AiTextSavedMedia design = scriptedSavedDesign("m9", "Old", "b");
    ASSERT_TRUE(ai_.resumeSavedDesign(design));
    EXPECT_EQ(composer_->saveButton()->text(), "Save as new AI Text");
    EXPECT_FALSE(composer_->saveButton()->isEnabled()) << "a resumed design counts as saved";
    // Resuming picks the design for refining at once: the marker for its draft key b shows without
    // a click on a select button.
    EXPECT_TRUE(find<QWidget>("ai-text-refining-b")->isVisible());
}

TEST_F(AiTextComposerTest, SaveAllGoesOneByOneAndStopsAtAFailure) {
    loadProject(true);
    signIn(100);
    openComposer();
    generate({"a", "b", "c"});
    // Clears earlier messages, so the check after the failure cannot be misled by one.
    snackbar_->dismiss();
    QTest::mouseClick(composer_->saveButton(), Qt::LeftButton);
    EXPECT_EQ(composer_->saveButton()->text(), "Saving\u2026");
    EXPECT_EQ(service_.saveCalls.size(), 1u) << "strictly one after the other";
    answerSave("a");
    ASSERT_TRUE(waitUntil([&] { return service_.saveCalls.size() == std::size_t(2); }));
    service_.answerSave(AiTextException{"Storage is full.", "storage_full", false, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return !ai_.saving(); }));
    // Gives a wrongly continued run time to send its next save. Without this pause the count could
    // be checked too early and pass.
    QTest::qWait(20);
    EXPECT_EQ(service_.saveCalls.size(), 2u) << "c is not tried";
    EXPECT_TRUE(ai_.isDraftSaved("a"));
    EXPECT_FALSE(ai_.isDraftSaved("b"));
    EXPECT_TRUE(snackbar_->text().isEmpty() || !snackbar_->isVisible()) << "no snack bar after a failure";

    // The second run skips a, which is already saved, and starts again at b. The calls are then a,
    // b (failed), b, c, hence four in all, and the message counts only the 2 saved in this run.
    QTest::mouseClick(composer_->saveButton(), Qt::LeftButton);
    answerSave("b");
    ASSERT_TRUE(waitUntil([&] { return service_.saveCalls.size() == std::size_t(4); }));
    answerSave("c");
    ASSERT_TRUE(waitUntil([&] { return snackbar_->text() == QString("Saved 2 new designs to RE Zazeze Text."); }));
    EXPECT_EQ(service_.saveCalls[2].draftKey, "b");
    EXPECT_EQ(service_.saveCalls[3].draftKey, "c");
}

TEST_F(AiTextComposerTest, StartFreshAsksWhatToDoWithUnsavedDesigns) {
    loadProject(true);
    signIn(100);
    openComposer();
    generate({"a", "b"});
    // Kept to show later that starting over also changes the example in the empty brief field.
    const QString firstHint = composer_->briefPlaceholder();

    QTest::mouseClick(composer_->startFreshButton(), Qt::LeftButton);
    ASSERT_NE(composer_->startFreshDialog(), nullptr);
    EXPECT_EQ(composer_->startFreshDialog()->windowTitle(), "Start a new AI Text?");
    QTest::mouseClick(composer_->startFreshDialog()->findChild<QPushButton*>("start-fresh-keep-editing"),
                      Qt::LeftButton);
    // The dialog accessor goes back to null once the dialog has closed, so null means that no
    // question is open.
    ASSERT_TRUE(waitUntil([&] { return composer_->startFreshDialog() == nullptr; }));
    EXPECT_TRUE(composer_->showsResults()) << "keep editing changes nothing";
    EXPECT_EQ(ai_.drafts().size(), 2u);

    // Save all first: the designs are saved one by one, then the composer starts over.
    QTest::mouseClick(composer_->startFreshButton(), Qt::LeftButton);
    QTest::mouseClick(composer_->startFreshDialog()->findChild<QPushButton*>("start-fresh-save"), Qt::LeftButton);
    // The second save is sent only after the first is answered, and the composer starts over only
    // after both.
    answerSave("a");
    ASSERT_TRUE(waitUntil([&] { return service_.saveCalls.size() == std::size_t(2); }));
    answerSave("b");
    ASSERT_TRUE(waitUntil([&] { return !composer_->showsResults(); }));
    EXPECT_EQ(snackbar_->text(), "Saved the designs. Starting fresh.");
    EXPECT_TRUE(composer_->briefField()->toPlainText().isEmpty());
    EXPECT_TRUE(composer_->previewTextField()->text().isEmpty());
    EXPECT_NE(composer_->briefPlaceholder(), firstHint);
    EXPECT_EQ(composer_->briefField()->placeholderText(), composer_->briefPlaceholder());
    EXPECT_EQ(ai_.savedDesigns().size(), 2u);

    // Without saving: nothing goes to the service.
    generate({"a"});
    QTest::mouseClick(composer_->startFreshButton(), Qt::LeftButton);
    QTest::mouseClick(composer_->startFreshDialog()->findChild<QPushButton*>("start-fresh-discard"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !composer_->showsResults(); }));
    // Still the two saves from the part before, so discarding sent none.
    EXPECT_EQ(service_.saveCalls.size(), 2u);

    // With a design saved there is nothing to ask.
    generate({"a", "b"});
    // One saved draft is enough to skip the question: b is still unsaved here, yet the click
    // starts over at once.
    QTest::mouseClick(button("save-ai-text-a"), Qt::LeftButton);
    answerSave("a");
    ASSERT_TRUE(waitUntil([&] { return ai_.isDraftSaved("a"); }));
    QTest::mouseClick(composer_->startFreshButton(), Qt::LeftButton);
    EXPECT_EQ(composer_->startFreshDialog(), nullptr);
    EXPECT_FALSE(composer_->showsResults());
}

TEST_F(AiTextComposerTest, PreviewsADesignOnTheFootage) {
    loadProject(false);
    signIn(100);
    openComposer();
    generate({"a", "b", "c"});
    EXPECT_FALSE(button("preview-ai-text-a")->isEnabled()) << "nothing to preview on";
    // The disabled button cannot be clicked, so the call is made directly to reach the refusal and
    // its message.
    composer_->togglePreview(ai_.drafts()[0]);
    EXPECT_EQ(snackbar_->text(), "Add a video to preview this design on your footage.");
    EXPECT_TRUE(project_.aiPreviewClipIds().empty());

    loadProject(true);
    ASSERT_TRUE(waitUntil([&] { return button("preview-ai-text-a")->isEnabled(); }));
    QTest::mouseClick(button("preview-ai-text-a"), Qt::LeftButton);
    EXPECT_EQ(project_.aiPreviewKey(), "a");
    EXPECT_EQ(project_.aiPreviewClipIds().size(), 1u);
    EXPECT_EQ(studio_.studio().rightPanelId(), "overlay");
    EXPECT_EQ(button("preview-ai-text-a")->text(), "Stop");
    // Kept to show that previewing another design makes a new clip instead of restyling this one.
    const std::string firstClip = *project_.aiPreviewClipIds().begin();

    // Another card's Preview replaces it; the copy follows into the clip; Stop removes it.
    QTest::mouseClick(button("preview-ai-text-b"), Qt::LeftButton);
    EXPECT_EQ(project_.aiPreviewKey(), "b");
    ASSERT_EQ(project_.aiPreviewClipIds().size(), 1u);
    EXPECT_NE(*project_.aiPreviewClipIds().begin(), firstClip);
    EXPECT_EQ(button("preview-ai-text-a")->text(), "Preview");
    QTest::keyClick(composer_->previewTextField(), Qt::Key_Exclam);
    // Finds the preview's clip on the timeline by id and returns its text, or an empty string if
    // the timeline lacks it. A preview must be running, since the first id is read without a
    // check.
    const auto previewText = [&] {
        const std::string id = *project_.aiPreviewClipIds().begin();
        for (const auto& clip : *project_.timeline()->overlayClips) {
            if (clip->clipId == id) {
                return clip->text->content();
            }
        }
        return std::string();
    };
    EXPECT_EQ(previewText(), "Night Ride!");
    QTest::mouseClick(button("preview-ai-text-b"), Qt::LeftButton);
    EXPECT_TRUE(project_.aiPreviewClipIds().empty());
    EXPECT_FALSE(project_.aiPreviewKey());

    // Saving another design leaves the preview alone; saving the previewed one keeps its clip.
    QTest::mouseClick(button("preview-ai-text-c"), Qt::LeftButton);
    QTest::mouseClick(button("save-ai-text-a"), Qt::LeftButton);
    answerSave("a");
    ASSERT_TRUE(waitUntil([&] { return ai_.isDraftSaved("a"); }));
    EXPECT_EQ(project_.aiPreviewKey(), "c");
    // The id has to be read before the save, because saving the previewed design empties the set
    // of preview clips while the clip itself stays.
    const std::string previewClip = *project_.aiPreviewClipIds().begin();
    QTest::mouseClick(button("save-ai-text-c"), Qt::LeftButton);
    answerSave("c");
    ASSERT_TRUE(waitUntil([&] { return ai_.isDraftSaved("c"); }));
    EXPECT_TRUE(project_.aiPreviewClipIds().empty());
    // Without this flag the loop would also pass if the clip had been removed, as no comparison
    // would run.
    bool kept = false;
    for (const auto& clip : *project_.timeline()->overlayClips) {
        if (clip->clipId == previewClip) {
            kept = true;
            EXPECT_EQ(clip->text->sourceAiMediaId(), "m-c");
        }
    }
    EXPECT_TRUE(kept) << "the saved design's clip is an ordinary text clip now";

    // Closing drops an unsaved preview but keeps the conversation.
    QTest::mouseClick(button("preview-ai-text-b"), Qt::LeftButton);
    ASSERT_EQ(project_.aiPreviewClipIds().size(), 1u);
    QTest::mouseClick(composer_->backButton(), Qt::LeftButton);
    EXPECT_EQ(closes_, 1);
    EXPECT_TRUE(project_.aiPreviewClipIds().empty());
    EXPECT_TRUE(ai_.hasConversation());
}

TEST_F(AiTextComposerTest, RefiningOneDesignWithTheServiceReply) {
    loadProject(true);
    signIn(100);
    openComposer();
    generate({"a", "b", "c"});
    // The hint is built from the brief that generate() typed.
    EXPECT_EQ(composer_->refinementField()->placeholderText(),
              "Try: \u201CPush the Fiery neon letters further with stronger motion and contrast.\u201D");
    QTest::mouseClick(button("select-refine-ai-text-b"), Qt::LeftButton);
    EXPECT_EQ(card("b"), nullptr) << "the selected design shows as the refining card instead";
    auto* refiningCard = find<DraftCard>("ai-text-refinement-card-b");
    ASSERT_NE(refiningCard, nullptr);
    // This card's own Refine button is off because its design is already the selected one.
    EXPECT_FALSE(refiningCard->refineButton()->isEnabled());
    EXPECT_FALSE(composer_->refineButton()->isEnabled()) << "no words yet";
    // The preview is started before refining, so that there is a clip on the timeline for the new
    // style to reach.
    QTest::mouseClick(refiningCard->previewButton(), Qt::LeftButton);
    EXPECT_EQ(project_.aiPreviewKey(), "b");

    QTest::keyClicks(composer_->refinementField(), "slower");
    QTest::mouseClick(composer_->refineButton(), Qt::LeftButton);
    AiTextRefinement refinement;
    refinement.style = TextOverlayStyle().copyWith({.fillColor = 0xFF00FF00});
    refinement.reply = "Slowed the entrance down.";
    // With 15 turns used none are left, which locks the field and gives the "0 refinements
    // included" caption.
    refinement.turnsUsed = 15;
    service_.answerRefine(refinement);
    // The emptied field is the sign that the answer has been handled; after a failure the words
    // would have stayed.
    ASSERT_TRUE(waitUntil([&] { return composer_->refinementField()->toPlainText().isEmpty(); }));
    EXPECT_EQ(find<QLabel>("ai-text-reply")->text(), "Slowed the entrance down.");
    const std::string id = *project_.aiPreviewClipIds().begin();
    for (const auto& clip : *project_.timeline()->overlayClips) {
        if (clip->clipId == id) {
            EXPECT_EQ(clip->text->style()->fillColor(), 0xFF00FF00) << "the preview follows the refinement";
        }
    }
    // All refinements used.
    EXPECT_FALSE(composer_->refinementField()->isEnabled());
    EXPECT_TRUE(composer_->findChildren<QLabel*>().size() > 0);
    bool captionFound = false;
    for (QLabel* label : composer_->findChildren<QLabel*>()) {
        captionFound = captionFound || label->text() == "0 refinements included";
    }
    EXPECT_TRUE(captionFound);
}

TEST_F(AiTextComposerTest, AnswersAfterTheComposerIsGoneReachOnlyTheState) {
    loadProject(true);
    signIn(100);
    openComposer();
    QTest::keyClicks(composer_->briefField(), "Neon");
    QTest::mouseClick(composer_->generateButton(), Qt::LeftButton);
    // The widget goes while its request is still open. The exchange leaves null behind, so the
    // fixture's destructor does not delete it twice.
    delete std::exchange(composer_, nullptr);
    service_.answerStart(scriptedSession({scriptedDraft("a")}));
    ASSERT_TRUE(waitUntil([&] { return ai_.hasConversation(); }));
    // Lets the event loop run a little longer, so that a late callback into the deleted widget
    // would show up inside this test.
    QTest::qWait(10);
    SUCCEED() << "no crash touching the gone composer's fields";
}

}  // namespace
