#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/paint/timeline_stack_painter.h"

namespace orvelle {
namespace {

using namespace testing;

// A row of 300 touching 4 s video clips and one overlay row of 300 overlapping 6 s clips (one
// every 5 s), zoomed out so that each clip spans a few pixels, less than its least box width.
struct ZoomedOutEdit {
    explicit ZoomedOutEdit(double pxPerMs) {
        std::vector<VideoClip::Ptr> video;
        std::vector<OverlayClip::Ptr> overlays;
        for (int i = 0; i < 300; ++i) {
            video.push_back(videoClip("v" + std::to_string(i), i * 4000.0, 4000.0));
            overlays.push_back(overlayClip("o" + std::to_string(i), 0, i * 5000.0, i * 5000.0 + 6000.0));
        }
        timeline = timelineOf(video, overlays);
        layout = std::make_unique<TimelineLayout>(
            timeline, TimelineLayoutInputs{.projectPxPerMs = pxPerMs, .maxWidthPx = 1600, .maxHeightPx = 400});
    }
    Timeline::Ptr timeline;
    std::unique_ptr<TimelineLayout> layout;
};

TEST(ZoomedOutPaint, ClipsTooShortToReadAreOneRunAndTheSelectedClipStaysItself) {
    ZoomedOutEdit edit(0.001);
    ASSERT_DOUBLE_EQ(edit.layout->pxPerMs(), 0.001);
    int bodies = 0;
    std::vector<std::string> overlaysDrawn;
    TimelineStackPainter::Rows rows;
    rows.selectedVideoClipId = "v150";
    rows.paintVideoBody = [&bodies](QPainter&, const VideoClip&, const QRectF&) { ++bodies; };
    rows.paintOverlayClip = [&overlaysDrawn](QPainter&, const OverlayClip& clip, const QRectF&) {
        overlaysDrawn.push_back(clip.clipId);
    };
    QImage shot(1600, 400, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::black);
    {
        QPainter painter(&shot);
        TimelineStackPainter(*edit.layout, rows).paint(painter, QRectF(0, 0, 1600, 400));
    }
    // Only the selected clip is drawn as a clip of its own, with its frames; the rest of the row
    // is one run.
    EXPECT_EQ(bodies, 1);
    EXPECT_TRUE(overlaysDrawn.empty()) << overlaysDrawn.size() << " overlay clips drawn one by one";

    // The run covers the row where the clips lie (1.2 s of timeline in the first 1,200 px past
    // the header column), unbroken, and ends where they end.
    const int videoY = static_cast<int>(edit.layout->videoRowTop(0) + kVideoRowHeightPx / 2);
    // The row's band past the last clip is the reference: the run differs from it.
    const QColor band(shot.pixel(1550, videoY));
    const auto onRun = [&](int x) {
        const QColor here(shot.pixel(x, videoY));
        return std::abs(here.red() - band.red()) + std::abs(here.green() - band.green()) +
                   std::abs(here.blue() - band.blue()) >
               30;
    };
    int lit = 0;
    for (int x = 130; x < 116 + 1190; ++x) {
        if (onRun(x)) ++lit;
    }
    EXPECT_GT(lit, 1150) << "the run spans the clips";
    EXPECT_FALSE(onRun(116 + 1240)) << "and stops after the last clip";
}

TEST(ZoomedOutPaint, AtAReadableZoomEveryClipInViewIsItself) {
    ZoomedOutEdit edit(0.02);
    int bodies = 0;
    TimelineStackPainter::Rows rows;
    rows.paintVideoBody = [&bodies](QPainter&, const VideoClip&, const QRectF&) { ++bodies; };
    QImage shot(1600, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&shot);
    TimelineStackPainter(*edit.layout, rows).paint(painter, QRectF(116, 0, 1484, 400));
    // 80 px a clip: the 19 clips that meet the view's 1,484 px, and no other.
    EXPECT_EQ(bodies, 19);
}

}  // namespace
}  // namespace orvelle
