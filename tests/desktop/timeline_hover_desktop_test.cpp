// The timeline's hover in the real `orvelle` on a private X server with openbox: a clip opened
// through "Open Video", the pointer moved by the X server over its filmstrip, and the hovered
// tile then shows the picture of the hovered moment, not that of the tile's start which the strip
// itself shows. The footage changes colour every second and has one key frame in ten seconds, so
// the hovered picture is decoded deep in a run between key frames. Flat footage and equirect 360
// footage (whose every view is the one colour) go the same way. Where the tile lies is read from
// a twin of the studio offscreen in this process, brought to the same layout.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <array>
#include <cmath>
#include <optional>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "main/model/shared_model_rows.h"
#include "state/model/project_state.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

namespace orvelle::testing {
namespace {

constexpr QSize kHoverScreen{1600, 900};
// The colour of each second of the footage, far apart from each other and from the studio's
// dark surfaces.
constexpr std::array<QRgb, 8> kSecondColours{0xD02020, 0x20B030, 0x2040E0, 0xE0D020,
                                             0xC020C0, 0x20C0C0, 0xE07020, 0xF0F0F0};
constexpr int kFootageSeconds = static_cast<int>(kSecondColours.size());
// How near a drawn pixel is to the colour it shows (x264 and the YUV round trip move it a little).
constexpr int kColourTolerance = 60;

QRgb colourAt(double sourceMs) {
    const int second = std::clamp(static_cast<int>(std::floor(sourceMs / 1000.0)), 0, kFootageSeconds - 1);
    return kSecondColours[static_cast<size_t>(second)];
}

// An 8 s clip of one colour a second with a single key frame, as a camera writes long runs.
std::string makeColourSeconds(const TempFolder& folder, const char* name, const char* size) {
    std::string graph;
    for (int second = 0; second < kFootageSeconds; ++second) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%06X", static_cast<unsigned>(kSecondColours[second] & 0xFFFFFF));
        graph += "color=c=" + std::string(colour) + ":s=" + size + ":r=30:d=1[c" + std::to_string(second) + "];";
    }
    for (int second = 0; second < kFootageSeconds; ++second) graph += "[c" + std::to_string(second) + "]";
    graph += "concat=n=" + std::to_string(kFootageSeconds) + ":v=1:a=0[out]";
    return makeFfmpegClip(folder, name,
                          {"-filter_complex", graph.c_str(), "-map", "[out]", "-c:v", "libx264", "-preset", "ultrafast",
                           "-g", "300", "-keyint_min", "300", "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
}

// Marks an MP4 as stitched equirect 360 footage: a top-level spherical-video uuid box after the
// movie, as stitching software writes it.
void markEquirect(const std::string& path) {
    const QByteArray xml =
        "<?xml version=\"1.0\"?><rdf:SphericalVideo xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
        "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\"><GSpherical:Spherical>true"
        "</GSpherical:Spherical><GSpherical:Stitched>true</GSpherical:Stitched><GSpherical:ProjectionType>"
        "equirectangular</GSpherical:ProjectionType></rdf:SphericalVideo>";
    const uint32_t size = static_cast<uint32_t>(24 + xml.size());
    QByteArray box;
    for (int shift = 24; shift >= 0; shift -= 8) box.append(static_cast<char>((size >> shift) & 0xFF));
    box.append("uuid");
    box.append(QByteArray::fromHex("ffcc8263f8554a938814587a02521fdd"));
    box.append(xml);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(box), box.size());
}

struct HoverCase {
    const char* name;
    const char* size;
    bool equirect;
};

class TimelineHoverDesktop : public ::testing::TestWithParam<HoverCase> {};

TEST_P(TimelineHoverDesktop, TheHoveredTileShowsTheHoveredMomentsPicture) {
    const HoverCase& c = GetParam();
    TempFolder media;
    const std::string clip = makeColourSeconds(media, "hover_seconds.mp4", c.size);
    if (c.equirect) {
        ASSERT_NO_FATAL_FAILURE(markEquirect(clip));
    }
    const QString clipPath = QString::fromStdString(clip);

    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kHoverScreen, QStringLiteral("timeline_hover_%1").arg(c.name));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };

    // "Open Video" on the empty picture, the clip's path typed into the chooser; the twin opens it too.
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clipPath));
    drainEvents();

    // The first tile of the strip, hovered a little past its middle: another second of the footage
    // than the tile's start, which the strip draws there.
    TimelinePanelState& panel = twin.timeline().state();
    TimelineTrackView* track = twin.timeline().trackView();
    const double pxPerMs = track->layout().pxPerMs();
    const std::optional<TimelinePanelState::HoveredTile> first = panel.hoveredTileAt(0.0, pxPerMs);
    ASSERT_TRUE(first) << "the clip's strip shows no tile";
    const double hoveredMs =
        std::min(static_cast<double>(first->tileStartMs) + 0.6 * static_cast<double>(first->stepMs),
                 kFootageSeconds * 1000.0 - 300.0);
    const std::optional<TimelinePanelState::HoveredTile> tile = panel.hoveredTileAt(hoveredMs, pxPerMs);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->tileStartMs, first->tileStartMs) << "the hovered time lies in another tile";
    const QRgb hoveredColour = colourAt(hoveredMs);
    const QRgb tileStartColour = colourAt(static_cast<double>(tile->tileStartMs));
    ASSERT_NE(hoveredColour, tileStartColour) << "the tile's start and the hovered time look alike";
    const QRect viewport = onScreen(track->viewport());
    const QPointF shift(viewport.left() - panel.horizontalScroll().offset,
                        viewport.top() + kTimelineRulerHeightPx - panel.verticalScroll().offset);
    // The tile's visible part on screen, a few pixels in from its rounded edges.
    const QRect shown = tile->visibleRect.translated(shift).toAlignedRect().adjusted(4, 4, -4, -4);
    const QPoint pointer(int(std::lround(hoveredMs * pxPerMs + kTimelineHeaderWidthPx + shift.x())),
                         shown.center().y());
    ASSERT_TRUE(shown.contains(pointer)) << "the hovered time is off the tile";
    // The tile after it, which the hover leaves to the strip.
    const double nextStartMs = static_cast<double>(tile->tileStartMs + tile->stepMs);
    const std::optional<TimelinePanelState::HoveredTile> next = panel.hoveredTileAt(nextStartMs, pxPerMs);
    ASSERT_TRUE(next) << "the strip shows one tile only";
    const QRect nextShown = next->visibleRect.translated(shift).toAlignedRect().adjusted(4, 4, -4, -4);
    const QRgb nextColour = colourAt(nextStartMs);

    // The strip first, as it is drawn before any hover.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage shot = session.screenshot();
            return shareNear(shot, shown, QColor(tileStartColour), kColourTolerance) > 0.8 &&
                   shareNear(shot, nextShown, QColor(nextColour), kColourTolerance) > 0.8;
        },
        120000))
        << "the strip never showed the tiles' starts";
    studio.keep(QStringLiteral("01_strip"));

    // The pointer comes in from the clip's row beside the tile and stops over the hovered time.
    session.moveTo(QPoint(pointer.x() - 30, pointer.y()));
    session.moveTo(QPoint(pointer.x() - 10, pointer.y()));
    session.moveTo(pointer);
    const bool hovered = waitUntil(
        [&] { return shareNear(session.screenshot(), shown, QColor(hoveredColour), kColourTolerance) > 0.8; }, 60000);
    studio.keep(QStringLiteral("02_hovered"));
    EXPECT_TRUE(hovered) << "the hovered tile never showed the hovered moment's picture";
    EXPECT_GT(shareNear(session.screenshot(), nextShown, QColor(nextColour), kColourTolerance), 0.8)
        << "the hover picture spilled over the next tile";

    // Over the track headers the hover ends and the tile shows the strip's own picture again.
    session.moveTo(QPoint(viewport.left() + 60, pointer.y()));
    session.moveTo(QPoint(viewport.left() + 50, pointer.y()));
    EXPECT_TRUE(waitUntil([&] { return shareNear(session.screenshot(), shown, QColor(tileStartColour),
                                                 kColourTolerance) > 0.8; },
                          60000))
        << "the hover frame stayed after the pointer left for the headers";
    studio.keep(QStringLiteral("03_left"));
}

INSTANTIATE_TEST_SUITE_P(Footage, TimelineHoverDesktop,
                         ::testing::Values(HoverCase{"flat", "640x360", false},
                                           HoverCase{"equirect", "1280x640", true}),
                         [](const ::testing::TestParamInfo<HoverCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvelle::testing
