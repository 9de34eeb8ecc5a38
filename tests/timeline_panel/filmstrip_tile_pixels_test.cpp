// The filmstrip as a person sees it: tiles made by the real FFmpeg, painted by the panel, show the
// source frame of their own time, scaled to cover the tile.
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <mutex>

#include <gtest/gtest.h>

#include "project/model/project.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/ffmpeg_filmstrip_frame_extractor.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/timeline_filmstrip_cache.h"
#include "timeline_panel/paint/timeline_filmstrip_strips.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {
namespace {

using namespace testing;

// Four seconds of one colour each, with a white box in a different corner each second: a tile of
// the wrong time, a turned or a stretched picture all show.
std::string makeTileCornerClip(const TempFolder& folder) {
    // Each box covers about a third of the 320 × 180 frame both ways, which matches one corner of
    // the 3 × 3 grid used for the comparison. The four inputs last one second each and are joined
    // in order, without sound.
    return makeFfmpegClip(folder, "corners.mp4",
                          {"-f",
                           "lavfi",
                           "-i",
                           "color=c=0xC02020:s=320x180:r=25:d=1,drawbox=x=0:y=0:w=100:h=60:color=white:t=fill",
                           "-f",
                           "lavfi",
                           "-i",
                           "color=c=0x20A040:s=320x180:r=25:d=1,drawbox=x=220:y=0:w=100:h=60:color=white:t=fill",
                           "-f",
                           "lavfi",
                           "-i",
                           "color=c=0x2040C0:s=320x180:r=25:d=1,drawbox=x=0:y=120:w=100:h=60:color=white:t=fill",
                           "-f",
                           "lavfi",
                           "-i",
                           "color=c=0xC0A020:s=320x180:r=25:d=1,drawbox=x=220:y=120:w=100:h=60:color=white:t=fill",
                           "-filter_complex",
                           "[0][1][2][3]concat=n=4:v=1:a=0",
                           "-c:v",
                           "libx264",
                           "-pix_fmt",
                           "yuv420p",
                           "-g",
                           "25"});
}

// The source frame at `timeMs`, decoded by FFmpeg at full size.
QImage tileSourceFrame(const TempFolder& folder, const std::string& clip, int64_t timeMs) {
    // The time is part of the name, so frames of different times do not overwrite each other.
    const QString out = folder.file(QStringLiteral("source-%1.png").arg(timeMs));
    // Blocks until FFmpeg has finished, so the picture can be read straight after. The time is
    // passed in seconds: 2500 becomes 2.500.
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-loglevel", "error", "-y", "-ss", QString::number(timeMs / 1000.0, 'f', 3), "-i",
                       QString::fromStdString(clip), "-frames:v", "1", out});
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// The picture scaled to cover a w × h tile and cut evenly on the overflowing side.
QImage tileCovering(const QImage& picture, int width, int height) {
    // The larger of the two ratios fills the tile on both sides. For a 100 × 64 tile and a 320 ×
    // 180 picture, height wins with 0.356 over 0.313: the picture becomes 114 × 64 and loses 7 px
    // left and right.
    const bool byWidth = double(width) / picture.width() >= double(height) / picture.height();
    const QImage scaled = byWidth ? picture.scaledToWidth(width, Qt::SmoothTransformation)
                                  : picture.scaledToHeight(height, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - width) / 2, (scaled.height() - height) / 2, width, height);
}

// Averages each channel over the area, which evens out compression noise. The area must hold at
// least one pixel, since the sums are divided by the count; QRect's bottom and right are
// inclusive, hence the <= in the loops.
QColor tileCellMean(const QImage& image, const QRect& area) {
    double r = 0, g = 0, b = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            r += pixel.red();
            g += pixel.green();
            b += pixel.blue();
            ++count;
        }
    }
    return QColor(int(r / count), int(g / count), int(b / count));
}

}  // namespace

// Paints one 4 s clip in a real panel, waits for its tiles, and compares the grabbed pixels with
// frames decoded separately from the source. Alongside, it records which threads fork.
TEST(TimelineFilmstripTilePixels, EachPaintedTileShowsTheSourceFrameOfItsTimeAndNoFrameIsForkedOnTheUiThread) {
    TempFolder folder;
    const std::string clip = makeTileCornerClip(folder);
    ProjectState project{nullptr};
    RecordingCrashReporting reporting;
    SubprocessRegistry registry{reporting};
    // The handler runs directly on the forking thread, so the list needs a lock here and where it
    // is read at the end.
    std::mutex forkMutex;
    std::vector<QThread*> forkThreads;
    QObject::connect(
        &registry, &SubprocessRegistry::childForking, &registry,
        [&] {
            const std::lock_guard lock(forkMutex);
            forkThreads.push_back(QThread::currentThread());
        },
        Qt::DirectConnection);
    FfmpegFilmstripFrameExtractor frames{registry};
    // The cache holds a pointer to the extractor, which in turn uses the registry. Declared in
    // this order, they are destroyed the other way round, and the window further down goes before
    // the cache it paints from.
    TimelineFilmstripCache cache{{.frames = &frames, .folder = folder.file(QStringLiteral("tiles"))}};
    Project loaded;
    loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 320, 180, 0, clip)});
    loaded.timeline = timelineOf({videoClip("a", 0, 4000)});
    project.loadProject(loaded);
    // At 0.2 px per ms the 4,000 ms clip is 800 px wide and fits in the 1000 px window.
    project.setTimelinePxPerMs(0.2);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* panel = new TimelinePanel(project, nullptr, {}, &window);
    panel->setFilmstripCache(&cache);
    column->addWidget(panel);
    window.resize(1000, 180);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TimelineTrackView& view = *panel->trackView();

    // Asks for the strip anew at each use, because it may not exist yet or may be replaced while
    // tiles arrive.
    const auto strip = [&] { return view.filmstrips()->stripFor("a"); };
    // Builds the key from the strip's own values; a tile's source time is its index times its
    // step.
    const auto tileKey = [&](const FilmstripTilePlacement& placement) {
        return TimelineFilmstripCache::memoryKey(strip()->identityKey, strip()->variant, strip()->tileHeight,
                                                 placement.index * placement.stepMs);
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            // An empty list would pass the loop below without one tile being looked up, so it
            // counts as not ready.
            if (!strip() || strip()->placements.empty()) return false;
            for (const auto& placement : strip()->placements) {
                if (!cache.holdsTile(tileKey(placement))) return false;
            }
            return true;
        },
        60000));
    // Lets events still queued from the last tiles run before the picture is taken.
    drainEvents();
    const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::vector<QRectF> areas = view.filmstrips()->areasOf(strip()->identityKey);
    // One clip uses this asset, so one area is expected; the lines below read only the first.
    ASSERT_EQ(areas.size(), 1u);
    // Moves the area from content coordinates to those of the viewport: scrolling shifts it back,
    // and the ruler pushes it down.
    const QPointF shift(-panel->state().horizontalScroll().offset,
                        kTimelineRulerHeightPx - panel->state().verticalScroll().offset);
    const QRectF area = areas[0].translated(shift);

    int checked = 0;
    for (const auto& placement : strip()->placements) {
        // A placement's left edge counts from the strip's own left edge, so the area's position is
        // added.
        const QRect tile = QRectF(area.left() + placement.left, area.top(), placement.width, area.height()).toRect();
        // Only tiles wholly in view; a pixel in from each side keeps separators and edges out.
        const QRect inner = tile.adjusted(2, 2, -2, -2);
        // A tile cut off by the strip or the window cannot be compared with a whole source frame.
        if (tile.left() < area.left() || tile.right() > area.right() || !shown.rect().contains(tile)) continue;
        const int64_t timeMs = placement.index * placement.stepMs;
        const QImage expected = tileCovering(tileSourceFrame(folder, clip, timeMs), tile.width(), tile.height());
        ASSERT_FALSE(expected.isNull()) << timeMs;
        // A 3 × 3 grid of the tile: each cell's mean colour against the source's.
        for (int row = 0; row < 3; ++row) {
            // This column hides the layout pointer of the same name inside the loop.
            for (int column = 0; column < 3; ++column) {
                // Multiplying before dividing keeps the rounding from adding up: with an inner
                // width of 100 the cells start at 0, 33 and 66.
                const QRect cell(inner.left() + inner.width() * column / 3, inner.top() + inner.height() * row / 3,
                                 inner.width() / 3, inner.height() / 3);
                const QColor got = tileCellMean(shown, cell);
                // The expected picture begins at 0, 0 while the cell lies in viewport coordinates,
                // so the tile's corner is taken off.
                const QColor want = tileCellMean(expected, cell.translated(-tile.topLeft()));
                // The channel that is furthest off decides, so a wrong hue cannot hide in an
                // average.
                const int off = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                          std::abs(got.blue() - want.blue())});
                // A difference of 32 leaves room for scaling and for video and JPEG compression. A
                // misplaced white box shows far more: against 0x20 in one channel it is 223 off.
                EXPECT_LE(off, 32) << "tile at " << timeMs << " ms, cell " << row << "," << column << ": got "
                                   << got.name().toStdString() << ", source " << want.name().toStdString();
            }
        }
        ++checked;
    }
    // Keeps the test from passing when the loop has skipped its tiles.
    EXPECT_GE(checked, 4);
    const std::lock_guard lock(forkMutex);
    // With no fork recorded, the loop below would have nothing to check and would pass for the
    // wrong reason.
    EXPECT_FALSE(forkThreads.empty());
    // The test body runs on the UI thread, so the current thread is the one that must not appear
    // in the list.
    for (QThread* thread : forkThreads) EXPECT_NE(thread, QThread::currentThread()) << "forked on the UI thread";
}

}  // namespace orvelle
