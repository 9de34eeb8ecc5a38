// The map overlay as a person puts it on a picture in the real `orvelle` on a private X server
// with openbox, driven only through the X server: a camera recording with GPS is opened through
// the file chooser, the Gauges pane's map tile is dragged onto the picture, and the map shows the
// basemap that the program fetched from the tile service (a server of ours on 127.0.0.1, every
// tile one colour) under the ride's trail. A click beside the map lets it go, one on it chooses it
// again.
//
// Where to point is read from a twin: the same studio offscreen in this process, brought through
// the same steps.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include "desktop/desktop_twin.h"
#include "desktop/screen_checks.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr QSize kMapScreen{1600, 900};
// Every tile the service sends: a magenta nothing else on the screen shows.
const QColor kMapTileColour(236, 20, 236);

bool isTileColour(const QColor& pixel) {
    return std::abs(pixel.red() - kMapTileColour.red()) < 30 && pixel.green() < 60 &&
           std::abs(pixel.blue() - kMapTileColour.blue()) < 30;
}

double tileShare(const QImage& shot, const QRect& region) {
    return regionShare(shot, region, isTileColour);
}

// The overlay clips of the newest saved project.
qsizetype savedOverlayClips(const QString& projectsFolder) {
    return savedTimeline(projectsFolder)["overlayClips"].toArray().size();
}

QByteArray tilePng() {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(kMapTileColour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return bytes;
}

// The box around every pixel in the tiles' colour inside `region`: where the map shows its basemap.
QRect tileBox(const QImage& shot, const QRect& region) {
    return boundsWhere(shot, region, isTileColour);
}

}  // namespace

TEST(MapOverlayDesktop, APersonPutsTheMapOnARideAndSeesItsBasemap) {
    const QString karma = sharedFixture(QStringLiteral("gopro/karma.mp4"));
    if (karma.isEmpty() || !QFile::exists(karma)) {
        GTEST_SKIP() << "the shared camera recordings are not on this machine";
    }
    TempFolder media;
    const QString ride = media.file(QStringLiteral("karma.mp4"));
    ASSERT_TRUE(QFile::copy(karma, ride));

    // The web service: tiles in one colour, 204 for everything else.
    TestHttpServer service;
    const QByteArray png = tilePng();
    service.setHandler([png](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        if (request.path.find("maptiler/tile") != std::string::npos) {
            reply.status = 200;
            reply.contentType = "image/png";
            reply.body.assign(png.constData(), std::size_t(png.size()));
        }
        return reply;
    });
    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", service.baseUrl());
    const QString shots = testOutputFolder(QStringLiteral("desktop/map_overlay"));
    QDir(shots).removeRecursively();
    QDir().mkpath(shots);

    ScopedUserFolders programFolders;
    const QString projects = programFolders.roaming() + QStringLiteral("/Orvelle/projects");
    XSession session(WindowManager::openbox, kMapScreen);
    ASSERT_TRUE(session.started()) << session.failure().toStdString();
    QProcessEnvironment programEnvironment = session.environment();
    programFolders.applyTo(programEnvironment);
    StudioProcess program(session, shots, programEnvironment);
    std::optional<ShownWindow> window = program.waitForDrawnWindow();
    ASSERT_TRUE(window) << "the studio showed no window or never drew";
    waitForStillScreen(session, QRect(QPoint(), kMapScreen));
    // Placed by the window manager by now.
    window = program.waitForDrawnWindow();
    ASSERT_TRUE(window);

    DesktopTwin twin;
    ASSERT_TRUE(twin.started());
    twin.matchWindowSize(window->rect.size());
    const auto onScreen = [&](const QRect& inWindow) { return inWindow.translated(window->rect.topLeft()); };
    const auto changesAfter = [&](const QRect& region, const std::function<void()>& input) {
        const QImage before = session.screenshot().copy(region);
        input();
        return waitUntil([&] { return changedShare(before, session.screenshot().copy(region)) > 0.002; }, 30000);
    };

    // "Open Video" on the empty picture; the chooser answered by typing the ride's path.
    const QRect picture = onScreen(twin.emptyPicture());
    const std::vector<ShownWindow> before = session.windows();
    session.click(picture.center());
    ASSERT_TRUE(waitUntil([&] { return session.windows().size() > before.size(); }, 30000))
        << "Open Video showed no file chooser";
    waitForStillScreen(session, QRect(QPoint(), kMapScreen));
    session.type(ride);
    session.key("Return");
    ASSERT_TRUE(waitUntil([&] { return session.windows().size() == before.size(); }, 30000))
        << "the chooser did not close";
    twin.importClip(ride);
    waitForStillScreen(session, window->rect);
    session.screenshot().save(shots + QStringLiteral("/01_opened.png"));

    // The Gauges pane, and its first tile (the map) dragged onto the picture.
    ASSERT_TRUE(changesAfter(window->rect, [&] { session.click(onScreen(twin.railEntry(QStringLiteral("Gauges"))).center()); }))
        << "the Gauges entry opened no pane";
    twin.openPane(QStringLiteral("Gauges"));
    waitForStillScreen(session, window->rect);
    session.screenshot().save(shots + QStringLiteral("/02_gauges_pane.png"));
    const QPoint to = onScreen(QRect(twin.picturePoint(0.3, 0.4), QSize(1, 1))).topLeft();
    session.drag(onScreen(twin.gaugeTile(0)).center(), to);
    ASSERT_TRUE(waitUntil([&] { return savedOverlayClips(projects) == 1; }, 30000))
        << "the map dragged onto the picture was never placed";
    twin.dropGaugeTile(0, 0.3, 0.4);

    // The map leased its basemap from the service: a box of the tiles' colour shows on the picture
    // (the settings panel that opened beside it narrowed the picture, so the box is found where it
    // is drawn), under the trail, not the slate fallback.
    QRect card;
    const bool basemapShown = waitUntil(
        [&] {
            const QImage shot = session.screenshot();
            card = tileBox(shot, window->rect);
            return card.width() > 60 && card.height() > 30 && tileShare(shot, card) > 0.5;
        },
        60000);
    session.screenshot().save(shots + QStringLiteral("/03_map_placed.png"));
    if (!card.isEmpty()) session.screenshot().copy(card.adjusted(-20, -20, 20, 20)).save(shots + QStringLiteral("/03_map_card.png"));
    ASSERT_TRUE(basemapShown) << "the map shows no basemap: " << tileShare(session.screenshot(), card)
                              << " of the box in the tiles' colour; " << service.requestCount() << " requests";
    // It lies on the picture, where the map was dropped, left of the picture's middle.
    EXPECT_LT(card.center().x(), window->rect.center().x());
    std::size_t tileRequests = 0;
    for (const TestHttpServer::Request& request : service.requests()) {
        tileRequests += request.path.find("maptiler/tile") != std::string::npos;
    }
    EXPECT_GT(tileRequests, 0u);
    // The trail and marker are drawn over the basemap: the card is not all one colour.
    EXPECT_LT(tileShare(session.screenshot(), card), 0.995);
    EXPECT_GE(distinctColours(session.screenshot().copy(card), 16), 4);

    // The dropped map is chosen (its frame and handles around it). A click on the picture beside it
    // lets it go, and a click on the map chooses it again.
    const QRect around = card.adjusted(-14, -14, 14, 14);
    ASSERT_TRUE(changesAfter(around, [&] { session.click(card.bottomRight() + QPoint(100, 50)); }))
        << "a click beside the map did not let it go";
    waitForStillScreen(session, window->rect);
    session.screenshot().save(shots + QStringLiteral("/04_map_let_go.png"));
    ASSERT_TRUE(changesAfter(around, [&] { session.click(card.center()); })) << "a click on the map did not choose it";
    waitForStillScreen(session, window->rect);
    session.screenshot().save(shots + QStringLiteral("/05_map_chosen.png"));
    EXPECT_GT(tileShare(session.screenshot(), card), 0.5) << "the basemap went when the map was chosen again";
    EXPECT_EQ(savedOverlayClips(projects), 1);
}
