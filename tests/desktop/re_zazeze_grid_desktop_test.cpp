// The RE Zazeze grid of the real `orvelle` as a person meets it on a private X server with openbox,
// signed in with a session kept from an earlier run against a web service on 127.0.0.1 whose
// library is down at first: the red notice and "Retry library" sit above the grid and the create
// tile keeps its row; a retry lists three designs, one with a title of two lines; the tile menu's
// icons stand clear of its left edge; the deletion dialog puts "Cancel" left of the red "Delete";
// a deletion the service refuses shows the notice again above the listed tiles, none of them
// overlapping. Where to point is read from a twin of the studio offscreen in this process, signed
// in to the same service and brought to the same layout.
#include <gtest/gtest.h>

#include <QFuture>
#include <QHash>
#include <QTest>

#include <atomic>
#include <vector>

#include "ai/model/ai_text_state.h"
#include "ai/view/ai_text_notices.h"
#include "ai/view/re_zazeze_collection.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "editors/view/text_panel.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "support/test_http_server.h"

namespace orvelle::testing {
namespace {

constexpr QSize kGridScreen{1600, 900};

constexpr const char* kListedDesigns =
    R"({"media":[{"kind":"layer","id":"m1","title":"Neon","sampleText":"NEON","sessionId":"s1","draftKey":"a"},)"
    R"({"kind":"layer","id":"m2","title":"A long title for a ride along the coast at dawn","sampleText":"COAST",)"
    R"("sessionId":"s1","draftKey":"b"},)"
    R"({"kind":"layer","id":"m3","title":"Chrome","sampleText":"CHROME","sessionId":"s1","draftKey":"c"}]})";

// The share of a region's pixels that stand out from `ground`.
double gridInkShare(const QImage& shot, const QRect& region, QRgb ground) {
    return regionShare(shot, region, [&](const QColor& pixel) { return colourDistance(pixel, QColor(ground)) > 90; });
}

// The bounds of the pixels near the fill of a destructive button (#EF4444).
QRect gridRedBounds(const QImage& shot, const QRect& region) {
    return boundsWhere(shot, region, [](const QColor& pixel) { return colourDistance(pixel, QColor(0xEF4444)) < 60; });
}

// The gaps of the grid as the twin lays it out, on the real screen: between the two tiles of
// each row and between the rows. Nothing of a tile may be drawn there.
std::vector<QRect> gridGaps(const std::vector<QRect>& tiles) {
    std::vector<QRect> gaps;
    for (std::size_t index = 0; index + 1 < tiles.size(); index += 2) {
        const QRect& left = tiles[index];
        const QRect& right = tiles[index + 1];
        gaps.push_back(QRect(QPoint(left.right() + 2, left.top() + 12), QPoint(right.left() - 2, left.bottom() - 12)));
    }
    for (std::size_t index = 2; index < tiles.size(); ++index) {
        const QRect& above = tiles[index - 2];
        const QRect& below = tiles[index];
        gaps.push_back(QRect(QPoint(above.left() + 12, above.bottom() + 2), QPoint(above.right() - 12, below.top() - 2)));
    }
    return gaps;
}

TEST(ReZazezeGridDesktop, TheNoticeTheTilesTheMenuAndTheDialogKeepTheirPlaces) {
    std::atomic<bool> libraryDown{true};
    TestHttpServer service;
    service.setHandler([&libraryDown](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        if (request.path == "/api/ai/credits") {
            reply.status = 200;
            reply.body = R"({"balance":42})";
        } else if (request.path == "/api/ai/media" && libraryDown) {
            reply.status = 503;
            reply.contentType = "text/html";
            reply.body = "<html><body>Service Unavailable</body></html>";
        } else if (request.path == "/api/ai/media") {
            reply.status = 200;
            reply.body = kListedDesigns;
        } else if (request.method == "DELETE") {
            reply.status = 500;
            reply.body = R"({"error":{"message":"The library is resting. Try again soon.","code":"busy"}})";
        }
        return reply;
    });
    const auto deletesSeen = [&service] {
        int count = 0;
        for (const auto& request : service.requests()) {
            count += request.method == "DELETE" && request.path == "/api/ai/media/m2";
        }
        return count;
    };
    const KeptSession kept{"grid-access-5", "grid-refresh-5", "rider-5"};
    ServedStudio studio(service.baseUrl(), kGridScreen, QStringLiteral("re_zazeze_grid"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram(kept));
    ASSERT_NO_FATAL_FAILURE(studio.startTwin(kept));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const QString& shots = studio.shots();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };

    // The Text pane's RE Zazeze collection, in both, while the library cannot be read.
    TextPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAiTextSegment(studio, pane));
    ReZazezeCollection* collection = pane->collection();
    ASSERT_TRUE(waitUntil([&] { return collection->isVisible() && collection->retryButton()->isVisible(); }, 60000))
        << "the twin never showed the library's failure";
    const QRect notice = onScreen(collection->errorNotice());
    waitForStillScreen(session, onScreen(collection));
    QImage shot = session.screenshot();
    shot.save(shots + QStringLiteral("/01_library_down.png"));
    // The notice's dark red box stands where the twin lays it out, above the create tile.
    EXPECT_LT(colourDistance(commonestColour(shot, notice), 0x3B1219), 40) << "no red notice above the grid";
    EXPECT_LT(notice.bottom(), onScreen(collection->createTile()).top());

    // "Retry library" lists three designs, one of them with a title of two lines.
    libraryDown = false;
    session.click(onScreen(collection->retryButton()).center());
    QTest::mouseClick(collection->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return collection->designTiles().size() == 3 && !collection->retryButton()->isVisible(); },
                          60000));
    std::vector<QRect> tiles{onScreen(collection->createTile())};
    for (QWidget* tile : collection->designTiles()) {
        tiles.push_back(onScreen(tile));
    }
    ASSERT_TRUE(waitUntil([&] { return darkShare(session.screenshot().copy(tiles[3])) < 0.97; }, 60000))
        << "the program shows no saved design where its tile belongs";
    waitForStillScreen(session, onScreen(collection->retryButton()).united(tiles[0]));
    session.screenshot().save(shots + QStringLiteral("/02_listed.png"));

    // The second design's menu, opened by a secondary click: its icons stand clear of its left
    // edge (the menu opens with its top left corner at the pointer).
    const QPoint menuAt = tiles[2].center();
    const QRect menuStrip(menuAt.x() + 1, menuAt.y() + 1, 60, 2 * 48);
    const QImage beforeMenu = session.screenshot().copy(menuStrip);
    session.rightClick(menuAt);
    ASSERT_TRUE(waitUntil([&] { return changedShare(beforeMenu, session.screenshot().copy(menuStrip)) > 0.3; }, 30000))
        << "no menu opened at the pointer";
    waitForStillScreen(session, menuStrip);
    shot = session.screenshot();
    shot.save(shots + QStringLiteral("/03_menu.png"));
    const QRgb menuGround = commonestColour(shot, menuStrip);
    EXPECT_LT(gridInkShare(shot, QRect(menuStrip.left() + 1, menuStrip.top() + 4, 8, menuStrip.height() - 8), menuGround),
              0.005)
        << "the menu's icons touch its left edge";
    EXPECT_GT(gridInkShare(shot, QRect(menuStrip.left() + 9, menuStrip.top() + 4, 24, menuStrip.height() - 8), menuGround),
              0.02)
        << "the menu shows no icons";

    // "Delete": the dialog puts "Cancel" on the left and the red "Delete" on the right.
    session.key("Down");
    session.key("Down");
    session.key("Return");
    const QString dialogTitle = QStringLiteral("Delete RE Zazeze Text?");
    ASSERT_TRUE(waitUntil([&] { return session.windowTitled(dialogTitle).has_value(); }, 30000))
        << "Delete showed no dialog";
    const QRect dialog = session.windowTitled(dialogTitle)->rect;
    waitForStillScreen(session, dialog);
    shot = session.screenshot();
    shot.save(shots + QStringLiteral("/04_dialog.png"));
    const QRect red = gridRedBounds(shot, dialog);
    ASSERT_GT(red.width(), 30) << "the dialog has no red Delete";
    EXPECT_GT(red.left(), dialog.center().x()) << "Delete is not on the dialog's right";
    const QRgb dialogGround = commonestColour(shot, dialog);
    const QRect leftOfDelete(dialog.left() + 8, red.top(), red.left() - dialog.left() - 16, red.height());
    EXPECT_GT(gridInkShare(shot, leftOfDelete, dialogGround), 0.02) << "no Cancel left of Delete";
    const QRect rightOfDelete(red.right() + 4, red.top(), dialog.right() - red.right() - 4, red.height());
    EXPECT_LT(gridInkShare(shot, rightOfDelete, dialogGround), 0.01) << "an action stands right of Delete";

    // The service refuses the deletion: the notice and "Retry library" show again above the listed
    // tiles, which keep their rows.
    session.click(red.center());
    ASSERT_TRUE(waitUntil([&] { return deletesSeen() == 1; }, 30000)) << "Delete sent nothing";
    QFuture<bool> twinDelete = twin.app().models().find<AiTextState>()->deleteSavedMedia("m2");
    ASSERT_TRUE(waitUntil([&] { return twinDelete.isFinished() && collection->retryButton()->isVisible(); }, 30000));
    EXPECT_FALSE(twinDelete.result());
    ASSERT_EQ(collection->designTiles().size(), 3u);
    tiles = {onScreen(collection->createTile())};
    for (QWidget* tile : collection->designTiles()) {
        tiles.push_back(onScreen(tile));
    }
    const QRect refused = onScreen(collection->errorNotice());
    ASSERT_TRUE(waitUntil(
        [&] { return colourDistance(commonestColour(session.screenshot(), refused), 0x3B1219) < 40; }, 30000))
        << "the refused deletion shows no notice";
    waitForStillScreen(session, refused.united(tiles[0]));
    shot = session.screenshot();
    shot.save(shots + QStringLiteral("/05_delete_refused.png"));
    EXPECT_LT(onScreen(collection->retryButton()).bottom(), tiles[0].top());
    // The pane's surface, in the column's margin beside the create tile.
    const QRect viewport = onScreen(collection);
    const QRgb paneGround = commonestColour(shot, QRect(viewport.left() + 2, tiles[0].top(), 6, tiles[0].height()));
    for (std::size_t index = 2; index < tiles.size(); ++index) {
        EXPECT_EQ(tiles[index].top() - tiles[index - 2].bottom() - 1, ReZazezeCollection::kGridGap)
            << "tile " << index << " is laid over the row above it";
    }
    for (const QRect& gap : gridGaps(tiles)) {
        const QRect shown = gap & viewport;
        if (shown.height() > 2 && shown.width() > 2) {
            EXPECT_LT(gridInkShare(shot, shown, paneGround), 0.01) << "a tile is drawn over the grid's gap at "
                                                                  << gap.x() << "," << gap.y();
        }
    }
}

}  // namespace
}  // namespace orvelle::testing
