/*
 * Drives the saved-design collection as a shown widget: tests list designs through a scripted
 * service, open tile menus, answer dialogs, and measure geometry and pixels. Choosing "delete" on
 * a tile first runs a scan for the projects that use the design, then opens a dialog that names
 * them, and only a confirmed dialog reaches the service. One fixture scripts that scan, and a
 * second one derived from it runs the scan over projects saved to a temporary folder. Widget
 * changes arrive through the event loop, so most checks wait or drain events first. Separate tests
 * cover the wording of the usage text and the frame animation of the draft card.
 */
#include "ai/view/re_zazeze_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ai/model/ai_text_state.h"
#include "ai/model/saved_design_usage.h"
#include "ai/view/ai_text_notices.h"
#include "ai/view/draft_card.h"
#include "core/json.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/view/saved_design_hooks.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project_library_state.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/scripted_ai_text_service.h"
#include "support/test_folders.h"
#include "theme/view/elided_text_label.h"
#include "timeline/model/overlay_timeline_drag_payload.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Checks the wording and the merging of names as plain functions, without a widget.
TEST(SavedDesignUsage, TheDialogNamesUpToThreeProjects) {
    struct Case {
        std::vector<std::string> names;
        QString text;
    };
    // No names give an empty text, one name the singular sentence, and two or more the counted
    // one. With five names, three are listed and the remaining 5 - 3 = 2 become "and 2 more".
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
        // The number of names differs in each case, so it is enough to identify a failing one.
        EXPECT_EQ(savedDesignUsageText(c.names), c.text) << c.names.size();
    }
    // The open project joins the saved ones, replacing its own saved entry in place.
    const std::vector<SavedDesignUser> found{{"p1", "Alps"}, {"p2", "Coast"}};
    // The ids match on p1, so the entry keeps its first place and takes the open project's current
    // name. The count stays at two.
    EXPECT_EQ(savedDesignUserNames(found, SavedDesignUser{"p1", "Alps (edited)"}),
              (std::vector<std::string>{"Alps (edited)", "Coast"}));
    // With no saved entry of that id, the open project is added as a user of its own.
    EXPECT_EQ(savedDesignUserNames({}, SavedDesignUser{"p9", "Unsaved ride"}), (std::vector<std::string>{"Unsaved ride"}));
    EXPECT_EQ(savedDesignUsageText(savedDesignUserNames({}, SavedDesignUser{"p9", "Unsaved ride"})),
              QStringLiteral("This saved text is used in the project \u201CUnsaved ride\u201D.\n\n"));
}

// The state feeds the collection, and the hooks stand in for the rest of the program. The tests
// steer the hooks through the members at the end.
class ReZazezeCollectionTest : public ::testing::Test {
protected:
    ReZazezeCollectionTest() {
        collection_.resize(320, 600);
        // The text pane's dark surface behind the collection.
        collection_.setAutoFillBackground(true);
        // palette() gives a copy, so the changed palette has to be set back on the widget.
        QPalette surface = collection_.palette();
        surface.setColor(QPalette::Window, QColor(0x0F, 0x15, 0x20));
        collection_.setPalette(surface);
        collection_.setHooks(hooks());
        collection_.show();
        // The tests read isVisible(), click and grab, which need a window that is on screen. This
        // is an EXPECT because a fatal ASSERT cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&collection_));
    }
    ~ReZazezeCollectionTest() override {
        // A test that stops early may leave a scan open. It is finished here with no users while
        // the members still exist, rather than being cancelled when the promise is destroyed.
        if (pendingScan_) {
            pendingScan_->addResult(std::vector<SavedDesignUser>{});
            pendingScan_->finish();
        }
    }

    // The lambdas read the fixture's members when they are called, so a test may set users_,
    // openProject_ or holdScan_ after the hooks are installed.
    ReZazezeCollectionHooks hooks() {
        ReZazezeCollectionHooks result;
        result.findUsers = [this](const AiTextSavedMedia&, WorkCancellation cancellation) {
            // Kept for both kinds of scan, so that a test can later ask whether the collection
            // cancelled it.
            scanTokens_.push_back(cancellation);
            if (holdScan_) {
                // The promise is kept in the fixture so that the test decides when the scan ends;
                // until then the collection holds an unfinished future.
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

    // Replaces the whole library. Listing again without a design is also how a test makes its tile
    // go away.
    void listDesigns(std::vector<AiTextSavedMedia> designs) {
        state_.refresh();
        service_.answerList(std::move(designs));
        // The balance plays no part in the grid, but loading() ends only when both answers are in.
        service_.answerBalance(40);
        ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
        // New tiles show once the layout has run.
        ASSERT_TRUE(waitUntil([&] {
            // For an empty list this is true at once, so listing no designs does not hang.
            return std::all_of(collection_.designTiles().begin(), collection_.designTiles().end(),
                               [](QWidget* tile) { return tile->isVisible(); });
        }));
    }

    // The tile's menu, opened with a secondary click; none when no menu shows.
    static QMenu* openMenu(QWidget* tile) {
        // The event needs the position twice: within the tile, and on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), tile->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(tile, &event);
        QMenu* menu = nullptr;
        // The popup is looked up through the application, since the tile does not hand out its
        // menu.
        waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        });
        return menu;
    }

    // Opens the tile's menu and chooses `entry`.
    void choose(QWidget* tile, const char* entry) {
        QMenu* menu = openMenu(tile);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            // Entries are found by object name, so a change of the visible label does not break
            // the tests.
            if (action->objectName() == entry) {
                // The menu is closed before the action runs, so that a dialog opened by the action
                // does not come up under an active popup.
                menu->close();
                action->trigger();
                return;
            }
        }
        // This ends choose() only; the calling test goes on and fails at its next check.
        FAIL() << "no menu entry " << entry;
    }

    ScriptedAiTextService service_;
    TestSignIn signIn_;
    AiTextState state_{&service_, &signIn_, nullptr};
    std::vector<AiTextSavedMedia> resumed_;
    // The first callback does nothing here; the second records the designs that "edit" hands over.
    ReZazezeCollection collection_{state_, [] {}, [this](const AiTextSavedMedia& design) { resumed_.push_back(design); }};
    // The scripted scan result, used when the scan is not held.
    std::vector<SavedDesignUser> users_;
    std::optional<SavedDesignUser> openProject_;
    // Must be set before "delete" is chosen, because the hook reads it when the scan starts.
    bool holdScan_ = false;
    std::shared_ptr<QPromise<std::vector<SavedDesignUser>>> pendingScan_;
    std::vector<WorkCancellation> scanTokens_;
    std::vector<QString> notices_;
};

TEST_F(ReZazezeCollectionTest, TheFirstLoadShowsTheBarAndAFailureOffersARetry) {
    EXPECT_TRUE(collection_.designTiles().empty()) << "only the create tile";
    state_.refresh();
    // Checked before any answer is given, since the bar shows only during the request.
    EXPECT_TRUE(collection_.loadingBar()->isVisible());
    EXPECT_EQ(collection_.loadingBar()->height(), 2);
    service_.answerList(AiTextException{"RE Zazeze is offline. Check your connection and try again.", "offline", true,
                                        std::nullopt});
    // Only the list fails, but the balance must be answered as well or the loading would not end.
    service_.answerBalance(10);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    EXPECT_FALSE(collection_.loadingBar()->isVisible());
    EXPECT_TRUE(collection_.errorNotice()->isVisible());
    EXPECT_EQ(collection_.retryButton()->text(), "Retry library");
    QTest::mouseClick(collection_.retryButton(), Qt::LeftButton);
    EXPECT_TRUE(state_.loading());
    // The button stays disabled during the retry, so a second press cannot start another one.
    EXPECT_FALSE(collection_.retryButton()->isEnabled());
    service_.answerList(std::vector<AiTextSavedMedia>{scriptedSavedDesign("m1", "Neon", "a")});
    service_.answerBalance(40);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    EXPECT_FALSE(collection_.errorNotice()->isVisible());
    ASSERT_EQ(collection_.designTiles().size(), 1u);
    // The tile's object name is built from the design's id.
    EXPECT_EQ(collection_.designTiles()[0]->objectName(), "saved-ai-text-m1");

    state_.refresh();
    EXPECT_FALSE(collection_.loadingBar()->isVisible()) << "no bar once designs are listed";
    // The refresh above is still answered, so that the test does not end in the middle of a
    // request.
    service_.answerList(std::vector<AiTextSavedMedia>{scriptedSavedDesign("m1", "Neon", "a")});
    service_.answerBalance(40);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
}

TEST_F(ReZazezeCollectionTest, DeletingAsksFirstAndADismissedDialogDeletesNothing) {
    listDesigns({scriptedSavedDesign("m1", "Neon", "a"), scriptedSavedDesign("m2", "Chrome", "b")});
    // Two saved projects and the open one, p3, make the three in the text, with the open project
    // named last.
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
    // Escape is the dismissal that must count as a "no".
    QTest::keyClick(dialog, Qt::Key_Escape);
    // A time limit of 0 makes waitForDialog look once instead of waiting for a dialog to appear.
    ASSERT_TRUE(waitUntil([&] { return waitForDialog("delete-ai-text-dialog", 0) == nullptr; }));
    // Gives a delete request that was wrongly queued the chance to show up before the check.
    drainEvents();
    EXPECT_TRUE(service_.deleteCalls.empty());

    // The dismissal left the tile usable, so the same tile is asked to delete again.
    choose(collection_.designTiles()[0], "delete");
    dialog = waitForDialog("delete-ai-text-dialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("delete-ai-text-confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !service_.deleteCalls.empty(); }));
    EXPECT_EQ(service_.deleteCalls, std::vector<std::string>{"m1"});
    // The notice is expected after this answer, when the service has confirmed the deletion.
    service_.answerDelete(AiTextDeleted{});
    ASSERT_TRUE(waitUntil([&] { return !notices_.empty(); }));
    EXPECT_EQ(notices_, std::vector<QString>{QStringLiteral("Deleted \u201CNeon\u201D.")});
    // No new list is scripted: the design leaves the grid on the strength of the delete answer
    // alone.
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
    // The scan starts within the menu action itself, so the promise exists without waiting.
    ASSERT_TRUE(pendingScan_);
    ASSERT_EQ(scanTokens_.size(), 1u);
    EXPECT_FALSE(scanTokens_[0].isCancelled());
    listDesigns({scriptedSavedDesign("m2", "Chrome", "a")});  // the tile for m1 goes
    drainEvents();
    EXPECT_TRUE(scanTokens_[0].isCancelled()) << "the scan of a tile that went away goes on";
    // The late result arrives when its tile no longer exists. It must be dropped, without a dialog
    // and without touching the old tile.
    pendingScan_->addResult(std::vector<SavedDesignUser>{{"p1", "Alps"}});
    pendingScan_->finish();
    // Cleared so that the fixture's destructor does not finish the same promise again.
    pendingScan_.reset();
    drainEvents();
    // The 200 gives a wrongly opened dialog time to appear; a single look could miss it.
    EXPECT_EQ(waitForDialog("delete-ai-text-dialog", 200), nullptr);
    EXPECT_TRUE(service_.deleteCalls.empty());
}

TEST_F(ReZazezeCollectionTest, ADraggedTileCarriesItsDesignAsATextOverlay) {
    AiTextSavedMedia design = scriptedSavedDesign("m1", "Neon", "a");
    listDesigns({design});
    QMimeData mime;
    // The payload is built from the design directly, without a mouse drag, and read back from the
    // same mime data. This checks that the design survives the trip through the drag format.
    writeOverlayTimelineDragPayload(
        mime, OverlayTimelineDragPayload{.overlayId = "textOverlay", .textData = design.toOverlayData()});
    const std::optional<OverlayTimelineDragPayload> read = readOverlayTimelineDragPayload(mime);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->overlayId, "textOverlay");
    ASSERT_TRUE(read->textData);
    // The overlay keeps the id of the saved design it came from.
    EXPECT_EQ(read->textData->sourceAiMediaId(), "m1");
    EXPECT_EQ(read->textData->content(), "Night Ride");
}

// The grid as a person sees it: the create tile in its gradient ring, then the saved designs two
// to a row, each 0.92 as wide as it is high.
TEST_F(ReZazezeCollectionTest, TheGridShowsTheCreateTileThenTheDesignsTwoToARow) {
    listDesigns({scriptedSavedDesign("m1", "Neon ride", "a"), scriptedSavedDesign("m2", "Chrome coast", "b"),
                 scriptedSavedDesign("m3", "A long title that takes more than two lines in a narrow tile", "c")});
    drainEvents();
    // The create tile fills the first cell, so design 0 is beside it and design 1 starts the
    // second row.
    const QRect create = collection_.createTile()->geometry();
    ASSERT_EQ(collection_.designTiles().size(), 3u);
    const QRect first = collection_.designTiles()[0]->geometry();
    const QRect second = collection_.designTiles()[1]->geometry();
    EXPECT_EQ(first.top(), create.top());
    // QRect::right() is the last pixel inside, one less than left plus width, hence the - 1. A
    // tile over pixels 0 to 99 and a next one starting at 110 have a gap of 110 - 99 - 1 = 10. The
    // same holds for bottom() below.
    EXPECT_EQ(first.left() - create.right() - 1, ReZazezeCollection::kGridGap);
    EXPECT_EQ(second.left(), create.left());
    EXPECT_EQ(second.top() - create.bottom() - 1, ReZazezeCollection::kGridGap);
    // Sizes are whole pixels, so the ratio can only be met approximately.
    EXPECT_NEAR(double(create.width()) / create.height(), ReZazezeCollection::kTileWidthToHeight, 0.01);
    EXPECT_EQ(first.size(), create.size());
    // A focus mark on the button would change the pixels compared below.
    collection_.createTile()->clearFocus();
    const QImage grid = collection_.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The ring: the AI gradient's first stop at the create tile's top left, its last at the bottom right.
    const QColor ringStart = grid.pixelColor(create.left() + 12, create.top());
    const QColor ringEnd = grid.pixelColor(create.right() - 12, create.bottom());
    EXPECT_GT(ringStart.blue(), 150) << "no gradient ring at the create tile's top";
    EXPECT_GT(ringEnd.red(), 150) << "no gradient ring at the create tile's bottom";
    // The two checks above say which part is wrong; this one compares the whole picture.
    EXPECT_TRUE(matchesGolden(grid, "re_zazeze_collection_grid", 24, 0.02));
}

// The text pane hands in its previews after the collection is built: only the design tiles are made
// anew, each around a preview of its own design; the rest of the collection stays.
TEST_F(ReZazezeCollectionTest, APreviewMakerGivenLaterRebuildsOnlyTheDesignTiles) {
    listDesigns({scriptedSavedDesign("m1", "Neon", "a"), scriptedSavedDesign("m2", "Chrome", "b")});
    // A QPointer turns null when its widget is destroyed, so it shows later whether these buttons
    // were kept or made anew.
    const QPointer<QPushButton> create = collection_.createTile();
    const QPointer<QPushButton> retry = collection_.retryButton();
    std::vector<std::string> previewed;
    collection_.setPreviewMaker([&](const TextOverlayData::Ptr& data, QWidget* parent) -> QWidget* {
        previewed.push_back(data->sourceAiMediaId().value_or(""));
        // The tile's parent widget owns the label, so nothing here deletes it.
        auto* preview = new QLabel(QString::fromStdString(data->content()), parent);
        return preview;
    });
    drainEvents();
    // One call per design, in the order of the list: nothing is built twice.
    EXPECT_EQ(previewed, (std::vector<std::string>{"m1", "m2"}));
    ASSERT_TRUE(create && retry) << "the collection's own parts went with the old tiles";
    ASSERT_TRUE(waitUntil([&] { return create->isVisible(); }));
    ASSERT_EQ(collection_.designTiles().size(), 2u);
    for (QWidget* tile : collection_.designTiles()) {
        // The preview is looked up by a name that the maker above did not give it.
        auto* preview = tile->findChild<QLabel*>(QStringLiteral("saved-ai-text-preview"));
        ASSERT_NE(preview, nullptr) << tile->objectName().toStdString();
        EXPECT_TRUE(preview->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the preview takes the tile's presses";
    }
    // One more pixel of height forces another layout pass with the new tiles in place.
    collection_.resize(collection_.width(), collection_.height() + 1);
    drainEvents();
}

// The menu and the retry carry their icons.
TEST_F(ReZazezeCollectionTest, TheMenuEntriesAndTheRetryHaveIcons) {
    listDesigns({scriptedSavedDesign("m1", "Neon", "a")});
    QMenu* menu = openMenu(collection_.designTiles()[0]);
    ASSERT_NE(menu, nullptr);
    // The two entries are "edit" and "delete".
    ASSERT_EQ(menu->actions().size(), 2);
    for (QAction* action : menu->actions()) {
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        EXPECT_GE(menu->actionGeometry(action).height(), 48) << action->text().toStdString();
    }
    menu->close();
    // The button carries its icon even though no load has failed and it has not been needed.
    EXPECT_FALSE(collection_.retryButton()->icon().isNull());
}

// A library that fails to reload keeps its tiles under the notice and "Retry library"; in a pane
// too short for all of it the column scrolls, and every tile keeps its size and its own row.
TEST_F(ReZazezeCollectionTest, InAShortPaneTheNoticeSitsAboveTilesThatKeepTheirRows) {
    // Made short before the designs are listed, so the grid is laid out in the small pane from the
    // start.
    collection_.resize(320, 360);
    listDesigns({scriptedSavedDesign("m1", "Neon", "a"), scriptedSavedDesign("m2", "Chrome", "b"),
                 scriptedSavedDesign("m3", "Dunes", "c")});
    // The first load succeeded and this one fails, so the notice and the listed tiles are present
    // together.
    state_.refresh();
    service_.answerList(AiTextException{"RE Zazeze is offline. Check your connection and try again.", "offline", true,
                                        std::nullopt});
    service_.answerBalance(40);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    ASSERT_TRUE(waitUntil([&] { return collection_.retryButton()->isVisible(); }));
    drainEvents();

    // In this order the index is the grid cell: an even index is the left column, and index - 2 is
    // the tile directly above.
    std::vector<QWidget*> tiles{collection_.createTile()};
    tiles.insert(tiles.end(), collection_.designTiles().begin(), collection_.designTiles().end());
    ASSERT_EQ(tiles.size(), 4u);
    const QRect notice = collection_.errorNotice()->geometry();
    const QRect retry = collection_.retryButton()->geometry();
    // From top to bottom the order must be notice, retry, tiles, with no overlap.
    EXPECT_LT(notice.bottom(), retry.top());
    EXPECT_LT(retry.bottom(), tiles[0]->geometry().top()) << "the retry lies over the create tile";
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        const QRect tile = tiles[index]->geometry();
        EXPECT_NEAR(double(tile.width()) / tile.height(), ReZazezeCollection::kTileWidthToHeight, 0.01) << index;
        // The first row has no tile above it. Tile 2 is compared with tile 0, and tile 3 with tile
        // 1.
        if (index >= 2) {
            const QRect above = tiles[index - 2]->geometry();
            EXPECT_EQ(tile.top() - above.bottom() - 1, ReZazezeCollection::kGridGap)
                << "tile " << index << " is drawn over the row above it";
        }
    }
    // The last row is reached by scrolling.
    auto* scroll = collection_.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr) << "the column does not scroll";
    QScrollBar* bar = scroll->verticalScrollBar();
    // A maximum above 0 means the content is taller than the visible part. If the tiles had been
    // squeezed to fit, it would be 0.
    EXPECT_GT(bar->maximum(), 0) << "the column does not scroll";
    bar->setValue(bar->maximum());
    drainEvents();
    // geometry() is relative to the tile's parent and does not tell whether the tile is in view,
    // so the position is mapped into the collection.
    const QRect last(tiles.back()->mapTo(&collection_, QPoint(0, 0)), tiles.back()->size());
    EXPECT_TRUE(collection_.rect().contains(last)) << "the last tile cannot be scrolled into view";
}

// Every preview of the grid has one size: a title of two lines takes no room from its tile's
// picture.
TEST_F(ReZazezeCollectionTest, ATitleOfTwoLinesLeavesThePreviewItsSize) {
    // A short title and a long one, so that one label has one line and the other has two.
    listDesigns({scriptedSavedDesign("m1", "Neon", "a"),
                 scriptedSavedDesign("m2", "A long title for a ride along the coast at dawn", "b")});
    drainEvents();
    ASSERT_EQ(collection_.designTiles().size(), 2u);
    const auto part = [](QWidget* tile, const char* name) {
        return tile->findChild<QWidget*>(QString::fromLatin1(name));
    };
    QWidget* shortTile = collection_.designTiles()[0];
    QWidget* longTile = collection_.designTiles()[1];
    auto* shortTitle = shortTile->findChild<ElidedTextLabel*>();
    auto* longTitle = longTile->findChild<ElidedTextLabel*>();
    ASSERT_TRUE(shortTitle && longTitle);
    // The label puts a line break into its text where it wraps, so counting breaks gives the
    // number of lines less one.
    EXPECT_EQ(shortTitle->text().count(QLatin1Char('\n')), 0);
    EXPECT_EQ(longTitle->text().count(QLatin1Char('\n')), 1) << "the long title is not on two lines";
    // Each geometry is relative to its own parent, so tiles in different cells can be compared
    // directly, in position as well as size.
    EXPECT_EQ(part(longTile, "saved-ai-text-preview")->geometry(), part(shortTile, "saved-ai-text-preview")->geometry());
}

// The tile's menu keeps its icons clear of its left edge, as the studio's other menus do.
TEST_F(ReZazezeCollectionTest, TheMenuIconsStandClearOfTheMenuEdge) {
    listDesigns({scriptedSavedDesign("m1", "Neon", "a")});
    QMenu* menu = openMenu(collection_.designTiles()[0]);
    ASSERT_NE(menu, nullptr);
    const QImage shot = menu->grab().toImage();
    // The menu's background colour, taken near the right edge, far from the icons. Pixels that
    // differ enough from it count as ink.
    const QColor ground = shot.pixelColor(shot.width() - 3, shot.height() / 2);
    for (QAction* action : menu->actions()) {
        const QRect row = menu->actionGeometry(action);
        // The first column from the left, past the menu's frame, where the icon's ink shows.
        int inkAt = -1;
        // Goes column by column from the left and stops at the first one with ink. It searches
        // only the left half of the row, and starts at 2 to skip the frame.
        for (int x = 2; x < row.width() / 2 && inkAt < 0; ++x) {
            // Four pixels are left out at the top and bottom, so that the row's borders are not
            // taken for an icon.
            for (int y = row.top() + 4; y < row.bottom() - 4; ++y) {
                const QColor pixel = shot.pixelColor(x, y);
                // The differences of the three channels are added up. Against a ground of 20, 20,
                // 20, a pixel of 60, 50, 40 gives 40 + 30 + 20 = 90 and is still ground; one step
                // more is ink.
                if (std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                        std::abs(pixel.blue() - ground.blue()) >
                    90) {
                    inkAt = x;
                    // Leaves the inner loop; the outer one ends because inkAt is no longer
                    // negative.
                    break;
                }
            }
        }
        // Still -1 when the left half of the row shows nothing but background.
        ASSERT_GE(inkAt, 0) << "no icon in " << action->text().toStdString();
        EXPECT_GE(inkAt, 10) << action->text().toStdString() << "'s icon touches the menu's edge";
    }
    menu->close();
}

// The deletion dialog: "Cancel" on the left, the destructive "Delete" on its right, filled red.
TEST_F(ReZazezeCollectionTest, TheDeletionDialogPutsCancelLeftOfARedDelete) {
    listDesigns({scriptedSavedDesign("m1", "Neon", "a")});
    choose(collection_.designTiles()[0], "delete");
    QDialog* dialog = waitForDialog("delete-ai-text-dialog");
    ASSERT_NE(dialog, nullptr);
    // The buttons have their final places and colours only once the dialog is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* cancel = dialog->findChild<QPushButton*>("delete-ai-text-cancel");
    auto* confirm = dialog->findChild<QPushButton*>("delete-ai-text-confirm");
    ASSERT_TRUE(cancel && confirm);
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(confirm->text(), "Delete");
    // Both rectangles are mapped into the dialog, so they can be compared whatever widgets lie
    // between.
    const QRect left(cancel->mapTo(dialog, QPoint(0, 0)), cancel->size());
    const QRect right(confirm->mapTo(dialog, QPoint(0, 0)), confirm->size());
    EXPECT_LT(left.right(), right.left()) << "Cancel is not left of Delete";
    // Allows up to two pixels between the centres, for rounding in the layout.
    EXPECT_LT(std::abs(left.center().y() - right.center().y()), 3) << "the two actions are not on one row";
    const QImage shot = dialog->grab().toImage();
    // Beside the label, inside the button's rounded fill.
    const QColor fill = shot.pixelColor(right.left() + 8, right.center().y());
    // The limits ask for a clear red rather than one exact shade, so a small change to the theme
    // does not fail the test.
    EXPECT_GT(fill.red(), 180) << fill.name().toStdString();
    EXPECT_LT(fill.green(), 110) << fill.name().toStdString();
    EXPECT_LT(fill.blue(), 110) << fill.name().toStdString();
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return waitForDialog("delete-ai-text-dialog", 0) == nullptr; }));
    // As with Escape, pending events run first, so a delete that was only queued would be seen.
    drainEvents();
    EXPECT_TRUE(service_.deleteCalls.empty()) << "Cancel deleted the design";
}

// A map cache that keeps no tiles for the projects saved here.
class NoMapCache : public MapCacheRegistry {
public:
    // Both calls return futures that are already finished, so saving a project does not wait for
    // map work.
    QFuture<void> saveProjectSnapshot(const QString&, const QString&) override { return QtFuture::makeReadyFuture(); }
    QFuture<void> deleteProjectSnapshot(const QString&, const QString&) override { return QtFuture::makeReadyFuture(); }
};

// The deletion dialog over projects the program saved itself: the saved ones found by the library's
// scan, and the open project, saved or not.
class ReZazezeCollectionOverSavedProjects : public ReZazezeCollectionTest {
protected:
    // The base constructor has already installed the scripted hooks; these replace them, so
    // users_, openProject_ and holdScan_ have no effect in this fixture. The open project is
    // fetched through a lambda at the time of use.
    ReZazezeCollectionOverSavedProjects() {
        collection_.setHooks(savedDesignHooks(library_, [this] { return &open_; },
                                              [this](const QString& text) { notices_.push_back(text); }));
    }

    // A project whose one text overlay is `text`.
    static Project::Ptr projectWith(const std::string& id, const std::string& name, const TextOverlayData::Ptr& text) {
        // Only the fields these tests need are given. The link to the design travels inside the
        // overlay's text data, which is where the scan has to find it.
        return Project::fromJson({{"projectId", id},
                                  {"name", name},
                                  {"assets", Json::array()},
                                  {"timeline",
                                   {{"overlayClips", Json::array({{{"clipId", "c1"},
                                                                   {"overlayId", "text"},
                                                                   {"timelineEndMs", 3000.0},
                                                                   {"text", text->toJson()}}})}}}});
    }

    // The same, saved through the library.
    void saveProjectWith(const std::string& id, const std::string& name, const TextOverlayData::Ptr& text) {
        // The save runs asynchronously. Waiting here makes sure the project is stored before a
        // test opens the dialog.
        QFuture<std::optional<SavedProjectInfo>> saved = library_.saveProject(projectWith(id, name, text));
        ASSERT_TRUE(waitUntil([&] { return saved.isFinished(); }));
        // A save can finish without storing anything, in which case the optional is empty.
        ASSERT_TRUE(saved.result()) << name;
    }

    // What the deletion dialog says above its fixed sentence; the dialog is dismissed.
    QString usageInDialog(QWidget* tile) {
        choose(tile, "delete");
        QDialog* dialog = waitForDialog("delete-ai-text-dialog");
        if (!dialog) {
            // ASSERT cannot be used in a function that returns a value. The empty text returned
            // here equals "used nowhere", but the failure is already recorded.
            ADD_FAILURE() << "no deletion dialog";
            return {};
        }
        // Copied before Escape is sent, as the dialog and its label may be gone afterwards.
        const QString content = dialog->findChild<QLabel*>("delete-ai-text-content")->text();
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return waitForDialog("delete-ai-text-dialog", 0) == nullptr; }));
        // Keeps what stands before the fixed sentence. For a design that is not used, that
        // sentence starts at 0 and the result is empty.
        return content.left(content.indexOf(QStringLiteral("Deleting \u201C")));
    }

    // Declared before the library that stores its projects here, so the folder is removed after
    // the library is gone.
    TempFolder folder_;
    CrashReporting crashReporting_;
    NoMapCache mapCache_;
    // Works with the two members above, so it must stay below them.
    ProjectLibraryState library_{crashReporting_, mapCache_, folder_.file("projects")};
    ProjectState open_{nullptr};
};

TEST_F(ReZazezeCollectionOverSavedProjects, TheDialogNamesTheSavedProjectsAndTheOpenOneThatUseTheDesign) {
    // No project is loaded into open_ in this test, so each count comes from the saved projects.
    const AiTextSavedMedia design = scriptedSavedDesign("m1", "Neon", "a");
    listDesigns({design});
    // Another design's text and a plain title never count.
    saveProjectWith("other", "Other design", scriptedSavedDesign("m9", "Chrome", "b").toOverlayData());
    saveProjectWith("plain", "Plain title", TextOverlayData::defaultOverlay());
    EXPECT_EQ(usageInDialog(collection_.designTiles()[0]), QString());

    saveProjectWith("p1", "Alps", design.toOverlayData());
    EXPECT_EQ(usageInDialog(collection_.designTiles()[0]),
              QStringLiteral("This saved text is used in the project \u201CAlps\u201D.\n\n"));

    saveProjectWith("p2", "Coast", design.toOverlayData());
    saveProjectWith("p3", "Dunes", design.toOverlayData());
    const QString three = usageInDialog(collection_.designTiles()[0]);
    EXPECT_TRUE(three.startsWith(QStringLiteral("This saved text is used in 3 projects: "))) << three.toStdString();
    // The names are checked one by one, so the test does not depend on the order in which the scan
    // finds the projects.
    for (const char* name : {"\u201CAlps\u201D", "\u201CCoast\u201D", "\u201CDunes\u201D"}) {
        EXPECT_TRUE(three.contains(QString::fromUtf8(name))) << three.toStdString();
    }
    EXPECT_FALSE(three.contains(QStringLiteral("more"))) << three.toStdString();

    saveProjectWith("p4", "Edge", design.toOverlayData());
    saveProjectWith("p5", "Fjord", design.toOverlayData());
    const QString five = usageInDialog(collection_.designTiles()[0]);
    // Five projects use the design, and the two others saved at the start are still left out.
    EXPECT_TRUE(five.startsWith(QStringLiteral("This saved text is used in 5 projects: "))) << five.toStdString();
    EXPECT_TRUE(five.endsWith(QStringLiteral(", and 2 more.\n\n"))) << five.toStdString();
    // Counts the opening quotation marks. The design's own name is quoted too, but usageInDialog
    // has cut it off.
    EXPECT_EQ(five.count(QStringLiteral("\u201C")), 3) << "three names are listed";
    EXPECT_TRUE(service_.deleteCalls.empty()) << "a dismissed dialog deleted the design";
    EXPECT_FALSE(library_.errorText());
}

TEST_F(ReZazezeCollectionOverSavedProjects, AnOpenProjectNeverSavedCountsAndASavedOneIsNamedOnce) {
    const AiTextSavedMedia design = scriptedSavedDesign("m1", "Neon", "a");
    listDesigns({design});
    const auto openWith = [&](const std::string& id, const std::string& name) {
        // Puts the project into the open state only; nothing is written to the library's folder.
        open_.loadProject(*projectWith(id, name, design.toOverlayData()));
    };
    openWith("unsaved", "Unsaved ride");
    EXPECT_EQ(usageInDialog(collection_.designTiles()[0]),
              QStringLiteral("This saved text is used in the project \u201CUnsaved ride\u201D.\n\n"));
    // The library names a project's file after its id, so this is where a saved copy would lie.
    EXPECT_FALSE(QFileInfo::exists(folder_.file("projects/unsaved.json"))) << "the open project was written";

    // Saved and open: the open project's entry takes the saved one's place, under its current name.
    saveProjectWith("ride", "Ride (saved)", design.toOverlayData());
    // Loading this replaces the project opened before, so the unsaved one no longer counts. The id
    // equals that of the saved project, which gives one user and not two.
    openWith("ride", "Ride (renamed)");
    EXPECT_EQ(usageInDialog(collection_.designTiles()[0]),
              QStringLiteral("This saved text is used in the project \u201CRide (renamed)\u201D.\n\n"));
}

// The draft card's frame eases into the refining look and back rather than jumping.
TEST(DraftCardFrame, TheRefiningFrameEasesInOverItsDuration) {
    AiTextDraft draft;
    draft.key = "b";
    draft.artDirection = "Chrome letters";
    // The callbacks are empty because the test looks only at the frame and the buttons.
    DraftCard card(draft, DraftCardState{.text = QStringLiteral("Night Ride")}, {}, [] {}, [] {}, [] {});
    card.resize(300, 220);
    card.setVisible(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // 0.0 is the plain look and 1.0 the refining one; values between are steps of the animation.
    EXPECT_EQ(card.frameAmount(), 0.0);
    EXPECT_EQ(card.frameAnimation().duration(), DraftCard::kFrameAnimationMs);
    EXPECT_GE(card.refineButton()->minimumHeight(), DraftCard::kButtonMinHeight);
    EXPECT_EQ(card.previewButton()->width(), card.saveButton()->width()) << "the three buttons share the row";

    card.show(draft, DraftCardState{.text = QStringLiteral("Night Ride"), .refiningCard = true});
    // Read before the event loop runs again, so a frame that skipped the animation would already
    // be at 1.0.
    EXPECT_LT(card.frameAmount(), 1.0) << "the frame jumped to the refining look";
    // The exact comparison works because the animation ends on its end value.
    ASSERT_TRUE(waitUntil([&] { return card.frameAmount() == 1.0; }));
    EXPECT_FALSE(card.refineButton()->isEnabled());
    // The refining frame is cyan where the plain one is a faint white.
    const QImage refining = card.grab().toImage();
    // The middle of the topmost pixel row lies on the frame. The picture is taken after the
    // animation, as a half-way frame would show a mixed colour.
    const QColor edge = refining.pixelColor(card.width() / 2, 0);
    EXPECT_GT(edge.blue(), 150);
    EXPECT_GT(edge.green(), 150);
    EXPECT_LT(edge.red(), 120);

    card.show(draft, DraftCardState{.text = QStringLiteral("Night Ride"), .refiningCard = false});
    // The way back is checked likewise: directly after the change the frame must still show some
    // of the refining look.
    EXPECT_GT(card.frameAmount(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return card.frameAmount() == 0.0; }));
}

}  // namespace
