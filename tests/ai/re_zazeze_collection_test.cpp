#include "ai/view/re_zazeze_collection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include "ai/model/ai_text_state.h"
#include "ai/model/saved_design_usage.h"
#include "ai/view/ai_text_notices.h"
#include "support/event_loop.h"
#include "support/scripted_ai_text_service.h"
#include "timeline/model/overlay_timeline_drag_payload.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

TEST(SavedDesignUsage, TheDialogNamesUpToThreeProjects) {
    struct Case {
        std::vector<std::string> names;
        QString text;
    };
    const Case cases[] = {
        {{}, QString()},
        {{"Alps"}, QStringLiteral("This saved text is used in the project \u201CAlps\u201D.\n\n")},
        {{"Alps", "Coast", "Dunes"},
         QStringLiteral("This saved text is used in 3 projects: \u201CAlps\u201D, \u201CCoast\u201D, \u201CDunes\u201D.\n\n")},
        {{"Alps", "Coast", "Dunes", "Edge", "Fjord"},
         QStringLiteral(
             "This saved text is used in 5 projects: \u201CAlps\u201D, \u201CCoast\u201D, \u201CDunes\u201D, and 2 more.\n\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savedDesignUsageText(c.names), c.text) << c.names.size();
    }
    // The open project joins the saved ones, replacing its own saved entry in place.
    const std::vector<SavedDesignUser> found{{"p1", "Alps"}, {"p2", "Coast"}};
    EXPECT_EQ(savedDesignUserNames(found, SavedDesignUser{"p1", "Alps (edited)"}),
              (std::vector<std::string>{"Alps (edited)", "Coast"}));
    EXPECT_EQ(savedDesignUserNames({}, SavedDesignUser{"p9", "Unsaved ride"}), (std::vector<std::string>{"Unsaved ride"}));
    EXPECT_EQ(savedDesignUsageText(savedDesignUserNames({}, SavedDesignUser{"p9", "Unsaved ride"})),
              QStringLiteral("This saved text is used in the project \u201CUnsaved ride\u201D.\n\n"));
}

class ReZazezeCollectionTest : public ::testing::Test {
protected:
    ReZazezeCollectionTest() {
        collection_.resize(320, 600);
        collection_.setHooks(hooks());
        collection_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&collection_));
    }
    ~ReZazezeCollectionTest() override {
        if (pendingScan_) {
            pendingScan_->addResult(std::vector<SavedDesignUser>{});
            pendingScan_->finish();
        }
    }

    ReZazezeCollectionHooks hooks() {
        ReZazezeCollectionHooks result;
        result.findUsers = [this](const AiTextSavedMedia&) {
            if (holdScan_) {
                pendingScan_ = std::make_shared<QPromise<std::vector<SavedDesignUser>>>();
                pendingScan_->start();
                return pendingScan_->future();
            }
            return QtFuture::makeReadyFuture(users_);
        };
        result.openProjectUser = [this](const AiTextSavedMedia&) { return openProject_; };
        result.notify = [this](const QString& text) { notices_.push_back(text); };
        return result;
    }

    void listDesigns(std::vector<AiTextSavedMedia> designs) {
        state_.refresh();
        service_.answerList(std::move(designs));
        service_.answerBalance(40);
        ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    }

    // Opens the tile's menu with a secondary click and chooses `entry`.
    void choose(QWidget* tile, const char* entry) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), tile->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(tile, &event);
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }));
        for (QAction* action : menu->actions()) {
            if (action->objectName() == entry) {
                menu->close();
                action->trigger();
                return;
            }
        }
        FAIL() << "no menu entry " << entry;
    }

    ScriptedAiTextService service_;
    TestSignIn signIn_;
    AiTextState state_{&service_, &signIn_, nullptr};
    std::vector<AiTextSavedMedia> resumed_;
    ReZazezeCollection collection_{state_, [] {}, [this](const AiTextSavedMedia& design) { resumed_.push_back(design); }};
    std::vector<SavedDesignUser> users_;
    std::optional<SavedDesignUser> openProject_;
    bool holdScan_ = false;
    std::shared_ptr<QPromise<std::vector<SavedDesignUser>>> pendingScan_;
    std::vector<QString> notices_;
};

TEST_F(ReZazezeCollectionTest, TheFirstLoadShowsTheBarAndAFailureOffersARetry) {
    EXPECT_TRUE(collection_.designTiles().empty()) << "only the create tile";
    state_.refresh();
    EXPECT_TRUE(collection_.loadingBar()->isVisible());
    EXPECT_EQ(collection_.loadingBar()->height(), 2);
    service_.answerList(AiTextException{"RE Zazeze is offline. Check your connection and try again.", "offline", true,
                                        std::nullopt});
    service_.answerBalance(10);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    EXPECT_FALSE(collection_.loadingBar()->isVisible());
    EXPECT_TRUE(collection_.errorNotice()->isVisible());
    EXPECT_EQ(collection_.retryButton()->text(), "Retry library");
    QTest::mouseClick(collection_.retryButton(), Qt::LeftButton);
    EXPECT_TRUE(state_.loading());
    EXPECT_FALSE(collection_.retryButton()->isEnabled());
    service_.answerList(std::vector<AiTextSavedMedia>{scriptedSavedDesign("m1", "Neon", "a")});
    service_.answerBalance(40);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    EXPECT_FALSE(collection_.errorNotice()->isVisible());
    ASSERT_EQ(collection_.designTiles().size(), 1u);
    EXPECT_EQ(collection_.designTiles()[0]->objectName(), "saved-ai-text-m1");

    state_.refresh();
    EXPECT_FALSE(collection_.loadingBar()->isVisible()) << "no bar once designs are listed";
    service_.answerList(std::vector<AiTextSavedMedia>{scriptedSavedDesign("m1", "Neon", "a")});
    service_.answerBalance(40);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
}

TEST_F(ReZazezeCollectionTest, DeletingAsksFirstAndADismissedDialogDeletesNothing) {
    listDesigns({scriptedSavedDesign("m1", "Neon", "a"), scriptedSavedDesign("m2", "Chrome", "b")});
    users_ = {{"p1", "Alps"}, {"p2", "Coast"}};
    openProject_ = SavedDesignUser{"p3", "Dunes"};
    choose(collection_.designTiles()[0], "delete");
    QDialog* dialog = waitForDialog("delete-ai-text-dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Delete RE Zazeze Text?");
    auto* content = dialog->findChild<QLabel*>("delete-ai-text-content");
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->text().startsWith(QStringLiteral(
        "This saved text is used in 3 projects: \u201CAlps\u201D, \u201CCoast\u201D, \u201CDunes\u201D.\n\nDeleting "
        "\u201CNeon\u201D from your library")))
        << content->text().toStdString();
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return waitForDialog("delete-ai-text-dialog", 0) == nullptr; }));
    drainEvents();
    EXPECT_TRUE(service_.deleteCalls.empty());

    choose(collection_.designTiles()[0], "delete");
    dialog = waitForDialog("delete-ai-text-dialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("delete-ai-text-confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !service_.deleteCalls.empty(); }));
    EXPECT_EQ(service_.deleteCalls, std::vector<std::string>{"m1"});
    service_.answerDelete(AiTextDeleted{});
    ASSERT_TRUE(waitUntil([&] { return !notices_.empty(); }));
    EXPECT_EQ(notices_, std::vector<QString>{QStringLiteral("Deleted \u201CNeon\u201D.")});
    ASSERT_TRUE(waitUntil([&] { return collection_.designTiles().size() == 1; }));
    EXPECT_EQ(collection_.designTiles()[0]->objectName(), "saved-ai-text-m2");

    choose(collection_.designTiles()[0], "edit");
    ASSERT_EQ(resumed_.size(), 1u);
    EXPECT_EQ(resumed_[0].id, "m2");
}

TEST_F(ReZazezeCollectionTest, ATileGoneDuringTheScanStopsQuietly) {
    listDesigns({scriptedSavedDesign("m1", "Neon", "a")});
    holdScan_ = true;
    choose(collection_.designTiles()[0], "delete");
    ASSERT_TRUE(pendingScan_);
    listDesigns({scriptedSavedDesign("m2", "Chrome", "a")});  // the tile for m1 goes
    drainEvents();
    pendingScan_->addResult(std::vector<SavedDesignUser>{{"p1", "Alps"}});
    pendingScan_->finish();
    pendingScan_.reset();
    drainEvents();
    EXPECT_EQ(waitForDialog("delete-ai-text-dialog", 200), nullptr);
    EXPECT_TRUE(service_.deleteCalls.empty());
}

TEST_F(ReZazezeCollectionTest, ADraggedTileCarriesItsDesignAsATextOverlay) {
    AiTextSavedMedia design = scriptedSavedDesign("m1", "Neon", "a");
    listDesigns({design});
    QMimeData mime;
    writeOverlayTimelineDragPayload(
        mime, OverlayTimelineDragPayload{.overlayId = "textOverlay", .textData = design.toOverlayData()});
    const std::optional<OverlayTimelineDragPayload> read = readOverlayTimelineDragPayload(mime);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->overlayId, "textOverlay");
    ASSERT_TRUE(read->textData);
    EXPECT_EQ(read->textData->sourceAiMediaId(), "m1");
    EXPECT_EQ(read->textData->content(), "Night Ride");
}

}  // namespace
