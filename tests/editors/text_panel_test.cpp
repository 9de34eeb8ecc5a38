/*
 * Runs the text pane in a window against a scripted service and checks what survives from one
 * opening to the next and what starts afresh. The fixture holds the shared AI text state, so
 * deleting the pane leaves the tab, a running generation and the drafts in place, while hiding
 * keeps the pane object itself. Tests play the service: they wait for a request, answer it, and
 * wait for the state to settle before looking at widgets. The last tests grab the pane as an image
 * and judge its scroll bars and background by their pixels.
 */
#include "editors/view/text_panel.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "ai/model/ai_text_state.h"
#include "ai/view/ai_text_notices.h"
#include "ai/view/re_zazeze_collection.h"
#include "editors/view/ai_text_composer.h"
#include "theme/view/panel_header.h"
#include "editors/view/text_preset_collection.h"
#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/scripted_ai_text_service.h"
#include "support/studio_state_fixture.h"
#include "theme/view/ai_gradient_button.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

class TextPanelTest : public ::testing::Test {
protected:
    TextPanelTest() {
        window_.resize(320, 900);
        // Owned by its parent window_, so the fixture never deletes it.
        snackbar_ = new SnackbarHost(&window_);
        // Opens the text panel in the studio, which gives the close button in the first test
        // something to clear.
        studio_.studio().toggleTextPanel();
    }
    // The body runs before the members are destroyed, so the pane goes while the studio, state and
    // project it was given still exist. Deleting it also takes it off window_'s list of children,
    // so it is not deleted twice.
    ~TextPanelTest() override { delete panel_; }

    // Opens the pane as the shell does and answers its first refresh.
    void openPanel(int balance = 100) {
        // Lets a test call this again without closing first; on the first call the pointer is null
        // and the delete does nothing.
        delete panel_;
        panel_ = new TextPanel(
            studio_.studio(), ai_, &project_, [this] { return snackbar_; }, &window_);
        panel_->resize(320, 900);
        window_.show();
        panel_->show();
        // A failed assertion leaves this helper only, and the test goes on with whatever pane
        // there is.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        ASSERT_TRUE(waitUntil([&] { return service_.waitingLists() == 1; })) << "one refresh after the first frame";
        // Answers with designs_ as it is now, so a test fills that vector before it opens the
        // pane.
        service_.answerList(designs_);
        service_.answerBalance(balance);
        ASSERT_TRUE(waitUntil([&] { return !ai_.loading(); }));
    }
    // The pointer is null before the delete runs, so neither the destructor nor the next openPanel
    // can delete the pane again.
    void closePanel() { delete std::exchange(panel_, nullptr); }

    ScriptedAiTextService service_;
    TestSignIn signIn_;
    // Declared after the service and the sign-in because it takes their addresses: they are built
    // before it and destroyed after it.
    AiTextState ai_{&service_, &signIn_, nullptr};
    StudioFixture studio_;
    ProjectState project_{nullptr};
    QWidget window_;
    SnackbarHost* snackbar_;
    TextPanel* panel_ = nullptr;
    std::vector<AiTextSavedMedia> designs_;
};

TEST_F(TextPanelTest, TheTabAndTheConversationOutliveThePane) {
    openPanel(42);
    EXPECT_EQ(panel_->header()->titleLabel()->text(), "Text");
    EXPECT_EQ(panel_->creditsPill()->accessibleName(), "42 RE Zazeze Credits available");
    EXPECT_TRUE(panel_->presets()->isVisible());
    EXPECT_EQ(panel_->tabs()->selectedIndex(), 0);

    QTest::mouseClick(panel_->tabs()->segment(1), Qt::LeftButton);
    EXPECT_EQ(ai_.collection(), AiTextCollection::reZazeze);
    EXPECT_EQ(panel_->tabs()->selectedIndex(), 1);
    EXPECT_TRUE(panel_->collection()->isVisible());
    closePanel();
    openPanel();
    EXPECT_EQ(panel_->tabs()->selectedIndex(), 1) << "the tab lives in the shared state";
    EXPECT_TRUE(panel_->collection()->isVisible());
    // The tab carries over but the composer stays shut, because nothing has been generated yet.
    EXPECT_FALSE(panel_->state().composerOpen);

    // The create tile opens the composer in place of the tabs; its back button returns.
    QTest::mouseClick(panel_->collection()->createTile(), Qt::LeftButton);
    ASSERT_NE(panel_->composer(), nullptr);
    EXPECT_FALSE(panel_->tabs()->isVisible());
    QTest::keyClicks(panel_->composer()->briefField(), "Neon");
    // The service holds the request until answerStart, so the generation stays under way while the
    // pane is deleted and made again.
    QTest::mouseClick(panel_->composer()->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(ai_.generating());
    closePanel();
    openPanel();
    ASSERT_NE(panel_->composer(), nullptr) << "a running generation reopens the composer";
    // The answer arrives after the pane that asked for it is gone. The results must show in the
    // new pane's composer, which works only because the shared state holds the request.
    service_.answerStart(scriptedSession({scriptedDraft("a"), scriptedDraft("b")}));
    ASSERT_TRUE(waitUntil([&] { return panel_->composer()->showsResults(); }));
    closePanel();
    openPanel();
    ASSERT_NE(panel_->composer(), nullptr) << "so does a conversation with drafts";
    EXPECT_TRUE(panel_->composer()->showsResults());
    EXPECT_EQ(ai_.drafts().size(), 2u);

    QTest::mouseClick(panel_->composer()->backButton(), Qt::LeftButton);
    // Going back is judged once pending events have run. Hiding the pane, in the next test, must
    // clear the composer at once.
    drainEvents();
    EXPECT_EQ(panel_->composer(), nullptr);
    EXPECT_TRUE(panel_->tabs()->isVisible());
    EXPECT_TRUE(ai_.hasConversation()) << "going back keeps the conversation";

    QTest::mouseClick(panel_->header()->closeButton(), Qt::LeftButton);
    // The button acts on the studio's left panel; the pane object itself is still there.
    EXPECT_FALSE(studio_.studio().leftPanelId());
}

// Kept by the shell, the pane is hidden and shown again: each showing is a new opening with its
// own start-up (the composer decided from the session as it is then, a refresh after its first
// frame), and an opening's composer goes when the pane is hidden.
TEST_F(TextPanelTest, AKeptPaneStartsEachOpeningAfresh) {
    openPanel();
    QTest::mouseClick(panel_->tabs()->segment(1), Qt::LeftButton);
    QTest::mouseClick(panel_->collection()->createTile(), Qt::LeftButton);
    ASSERT_NE(panel_->composer(), nullptr);
    QTest::keyClicks(panel_->composer()->briefField(), "Neon");
    QTest::mouseClick(panel_->composer()->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(ai_.generating());

    // Hides the pane instead of deleting it, so what is new afterwards comes from the pane's own
    // start-up and not from a new object.
    panel_->hide();
    EXPECT_EQ(panel_->composer(), nullptr) << "the composer goes with its opening";
    panel_->show();
    ASSERT_NE(panel_->composer(), nullptr) << "a running generation reopens the composer";
    // The composer decision was made again for this opening.
    EXPECT_TRUE(panel_->state().composerChecked);
    ASSERT_TRUE(waitUntil([&] { return service_.waitingLists() == 1; })) << "each opening refreshes";
    service_.answerList(designs_);
    service_.answerBalance(100);
    ASSERT_TRUE(waitUntil([&] { return !ai_.loading(); }));
    // Only now does the generation finish: the list and the balance were answered while it was
    // still waiting.
    service_.answerStart(scriptedSession({scriptedDraft("a")}));
    ASSERT_TRUE(waitUntil([&] { return panel_->composer()->showsResults(); }));
    // Leaves the composer by choice, with the draft kept, to set up the last opening below.
    QTest::mouseClick(panel_->composer()->backButton(), Qt::LeftButton);
    drainEvents();
    ASSERT_EQ(panel_->composer(), nullptr);

    // Shown and hidden again before its first frame: that opening starts no refresh.
    panel_->hide();
    panel_->show();
    // No turn of the event loop lies between showing and hiding, so a refresh that waits for the
    // first frame has no chance to start.
    panel_->hide();
    drainEvents();
    EXPECT_EQ(service_.waitingLists(), 0u);
    // The last opening's choice of the tabs is not this one's: the conversation holds drafts.
    panel_->show();
    // Checked before the list is answered: the decision comes from the session and does not wait
    // for the refresh.
    EXPECT_NE(panel_->composer(), nullptr) << "a conversation with drafts reopens the composer";
    ASSERT_TRUE(waitUntil([&] { return service_.waitingLists() == 1; }));
    service_.answerList(designs_);
    service_.answerBalance(100);
    ASSERT_TRUE(waitUntil([&] { return !ai_.loading(); }));
}

// Each opening of a kept pane starts at the top of every list, as a pane made anew would: the
// last opening's scroll position is not carried over.
TEST_F(TextPanelTest, EachOpeningShowsItsListsFromTheTop) {
    // Six designs together with the low window make the collection taller than its view.
    for (int index = 0; index < 6; ++index) {
        designs_.push_back(scriptedSavedDesign("m" + std::to_string(index), "Design " + std::to_string(index), "a"));
    }
    window_.resize(320, 420);
    openPanel();
    // Comes after openPanel, which sets the pane to its full height of 900.
    panel_->resize(320, 420);
    struct Case {
        const char* scrollName;
        int tab;
    };
    // Both lists are tried in the same pane, one after the other, so each pass must leave no
    // request unanswered for the next.
    for (const Case& list : {Case{"text-preset-scroll", 0}, Case{"re-zazeze-scroll", 1}}) {
        SCOPED_TRACE(list.scrollName);
        QTest::mouseClick(panel_->tabs()->segment(list.tab), Qt::LeftButton);
        auto* scroll = panel_->findChild<QScrollArea*>(QString::fromLatin1(list.scrollName));
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        // The scroll range exists only after layout. Without the wait the bar's maximum could
        // still be 0, and moving to it would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return scroll->isVisible() && bar->maximum() > 0; }))
            << "the list does not scroll in a short pane";
        bar->setValue(bar->maximum());
        ASSERT_GT(bar->value(), 0);
        panel_->hide();
        panel_->show();
        // Read straight after show, with no events run in between, so the list has to be back at
        // the top before the first frame.
        EXPECT_EQ(bar->value(), bar->minimum()) << "the new opening starts where the last one was left";
        ASSERT_TRUE(waitUntil([&] { return service_.waitingLists() == 1; }));
        service_.answerList(designs_);
        service_.answerBalance(100);
        ASSERT_TRUE(waitUntil([&] { return !ai_.loading(); }));
    }
}

TEST_F(TextPanelTest, ResumingASavedDesignFromItsMenu) {
    AiTextSavedMedia older = scriptedSavedDesign("m1", "Older", "a");
    // Without a session id the design has no conversation to return to, which is the case the
    // snackbar message explains.
    older.sessionId = std::nullopt;
    AiTextSavedMedia resumable = scriptedSavedDesign("m2", "Neon", "c");
    designs_ = {older, resumable};
    // Set on the shared state before the pane exists; the pane then opens on the collection tab.
    ai_.setCollection(AiTextCollection::reZazeze);
    openPanel();
    ASSERT_EQ(panel_->collection()->designTiles().size(), 2u);
    // Looks the tile up at each call, so no tile or menu pointer is kept between the two edits. A
    // failed assertion returns from the lambda only.
    const auto edit = [&](std::size_t index) {
        auto* menuButton = panel_->collection()->designTiles()[index]->findChild<QToolButton*>("re-zazeze-design-menu");
        ASSERT_NE(menuButton, nullptr);
        ASSERT_EQ(menuButton->menu()->actions().size(), 2) << "Edit and Delete";
        EXPECT_EQ(menuButton->menu()->actions()[0]->text(), "Edit");
        menuButton->menu()->actions()[0]->trigger();
    };
    // The tiles follow the order of designs_, so index 0 is the older design.
    edit(0);
    EXPECT_EQ(panel_->composer(), nullptr);
    EXPECT_EQ(snackbar_->text(),
              "This older design cannot resume its AI conversation. Drag it into the timeline to "
              "edit its text and style.");
    EXPECT_EQ(snackbar_->hidesAfterMs(), 4000);

    edit(1);
    ASSERT_NE(panel_->composer(), nullptr);
    EXPECT_TRUE(panel_->composer()->showsResults());
    // The draft selected is the one named by the key given to the saved design above, and it
    // counts as saved already.
    EXPECT_EQ(ai_.selectedDraftKey(), "c");
    EXPECT_TRUE(ai_.isDraftSaved("c"));
    EXPECT_EQ(panel_->composer()->previewTextField()->text(), "Night Ride");
}

// Every list of the pane scrolls with the studio's slim bar on the dark surface, never the
// platform's light one: the presets, the RE Zazeze collection and the composer, each in a pane
// too short for it.
TEST_F(TextPanelTest, EveryScrollingListOfThePaneHasTheSlimDarkBar) {
    for (int index = 0; index < 6; ++index) {
        designs_.push_back(scriptedSavedDesign("m" + std::to_string(index), "Design " + std::to_string(index), "a"));
    }
    window_.resize(320, 420);
    openPanel();
    panel_->resize(320, 420);
    // Expects its list to be on screen, so the right tab or the composer is opened before each
    // call.
    const auto checkBar = [&](const char* scrollName) {
        SCOPED_TRACE(scrollName);
        auto* scroll = panel_->findChild<QScrollArea*>(QString::fromLatin1(scrollName));
        ASSERT_NE(scroll, nullptr);
        ASSERT_TRUE(waitUntil([&] { return scroll->isVisible() && scroll->verticalScrollBar()->isVisible(); }))
            << "the list does not scroll in a short pane";
        QScrollBar* bar = scroll->verticalScrollBar();
        EXPECT_LE(bar->width(), 8) << "the platform's wide bar";
        // The grab paints the pane with its children. RGB32 makes each pixel opaque, so the grey
        // values need no correction for alpha.
        const QImage shot = panel_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Moves the bar's rectangle into the pane's coordinates, which are those of the image.
        const QRect shown(bar->mapTo(panel_, QPoint(0, 0)), bar->size());
        double light = 0;
        int count = 0;
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            for (int x = shown.left(); x <= shown.right(); ++x) {
                // The comparison adds 1 for a light pixel and 0 for a dark one, so the sum is a
                // count.
                light += qGray(shot.pixel(x, y)) > 150;
                ++count;
            }
        }
        // Up to 2 percent may be light, which leaves room for a few stray pixels: a bar of 8 by
        // 300 has 2400 pixels, of which fewer than 48 may be light. The max keeps an empty
        // rectangle from dividing by zero.
        EXPECT_LT(light / std::max(count, 1), 0.02) << "a light bar on the dark pane";
    };
    checkBar("text-preset-scroll");
    QTest::mouseClick(panel_->tabs()->segment(1), Qt::LeftButton);
    // The grab must not be taken before the tiles for the six designs are there, or the list would
    // be too short to scroll.
    ASSERT_TRUE(waitUntil([&] { return panel_->collection()->designTiles().size() == 6; }));
    checkBar("re-zazeze-scroll");
    QTest::mouseClick(panel_->collection()->createTile(), Qt::LeftButton);
    ASSERT_NE(panel_->composer(), nullptr);
    checkBar("ai-text-composer-scroll");
}

// The library draws no ground of its own: between its tiles and around its heading the pane's
// own colour shows, as it does around the tabs above.
TEST_F(TextPanelTest, ThePresetsLieOnThePanesOwnGround) {
    openPanel();
    const std::vector<TextCreationPresetTile*>& tiles = panel_->presets()->tiles();
    ASSERT_GE(tiles.size(), 4u);
    ASSERT_TRUE(waitUntil([&] { return tiles[0]->isVisible() && tiles[0]->width() > 0; }));
    const QImage shot = panel_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The presets lie in two columns: tile 1 is to the right of tile 0, and tile 2 starts the next
    // row.
    const QRect first(tiles[0]->mapTo(panel_, QPoint(0, 0)), tiles[0]->size());
    const QRect second(tiles[1]->mapTo(panel_, QPoint(0, 0)), tiles[1]->size());
    const QRect below(tiles[2]->mapTo(panel_, QPoint(0, 0)), tiles[2]->size());
    // QRect::right is the last column inside the tile, so this asks for at least two free pixels.
    // With right at 100 and the next left at 103, the midpoint is 101, which lies in the gap and
    // not on a tile.
    ASSERT_LT(first.right() + 2, second.left());
    ASSERT_LT(first.bottom() + 2, below.top());
    const struct {
        const char* where;
        QPoint at;
    } gaps[] = {
        {"between the columns", QPoint((first.right() + second.left()) / 2, first.center().y())},
        {"between the rows", QPoint(first.center().x(), (first.bottom() + below.top()) / 2)},
        {"left of the tiles", QPoint(first.left() - 4, first.center().y())},
    };
    for (const auto& gap : gaps) {
        const QRgb pixel = shot.pixel(gap.at);
        // Adds up the distances of the three channels from the pane's colour. Being off by 2 in
        // each makes 6 and passes; a single channel off by 7 fails.
        EXPECT_LE(std::abs(qRed(pixel) - 0x0F) + std::abs(qGreen(pixel) - 0x15) + std::abs(qBlue(pixel) - 0x20), 6)
            << gap.where << ": " << QColor(pixel).name().toStdString();
    }
}

}  // namespace
