#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/paint/timeline_stack_painter.h"

namespace orvelle {
namespace {

using namespace testing;

// Start and end of one clip on a row, ms.
struct Span {
    double startMs;
    double endMs;
};

// An irregular row: clips of 0.2–3 s with a long one now and then, most touching, some apart by
// a sliver or a few seconds; `overlapping` lets a clip start before the last one ends.
std::vector<Span> irregularRow(unsigned seed, bool overlapping) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> shortLength(200.0, 3000.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Span> spans;
    double at = 0.0;
    for (int i = 0; i < 220; ++i) {
        const double length = i % 25 == 7 ? 45'000.0 : shortLength(random);
        spans.push_back({at, at + length});
        const double roll = unit(random);
        const double gap = roll < 0.6 ? 0.0 : roll < 0.9 ? 100.0 + 1900.0 * unit(random) : 5000.0 + 15000.0 * unit(random);
        at += overlapping && roll < 0.3 ? length * 0.5 : length + gap;
    }
    return spans;
}

// The four kinds of rows over the same stretch of time.
struct IrregularEdit {
    IrregularEdit() {
        std::vector<VideoClip::Ptr> video;
        std::vector<OverlayClip::Ptr> overlays;
        std::vector<AudioClip::Ptr> audio;
        std::vector<GpsStagingClip::Ptr> gps;
        videoSpans = irregularRow(11, false);
        overlaySpans = irregularRow(12, true);
        audioSpans = irregularRow(13, false);
        gpsSpans = irregularRow(14, false);
        for (std::size_t i = 0; i < videoSpans.size(); ++i) {
            const std::string n = std::to_string(i);
            video.push_back(videoClip("v" + n, videoSpans[i].startMs, videoSpans[i].endMs - videoSpans[i].startMs));
            overlays.push_back(overlayClip("o" + n, 0, overlaySpans[i].startMs, overlaySpans[i].endMs));
            audio.push_back(audioClip("a" + n, audioSpans[i].startMs, audioSpans[i].endMs - audioSpans[i].startMs));
            gps.push_back(stagingClip("g" + n, "route", gpsSpans[i].startMs, 0.0, gpsSpans[i].endMs - gpsSpans[i].startMs));
        }
        auto track = std::make_shared<AudioTrack>();
        track->id = "track-1";
        timeline = timelineOf(video, overlays)
                       ->copyWith({.gpsStagingClips = makeSharedList(std::move(gps)),
                                   .audioTracks = makeSharedList<AudioTrack::Ptr>({track}),
                                   .audioClips = makeSharedList(std::move(audio))});
    }
    double endMs() const {
        double end = 0.0;
        for (const auto* row : {&videoSpans, &overlaySpans, &audioSpans, &gpsSpans}) {
            for (const Span& span : *row) end = std::max(end, span.endMs);
        }
        return end;
    }
    std::vector<Span> videoSpans, overlaySpans, audioSpans, gpsSpans;
    Timeline::Ptr timeline;
};

int colourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Zoomed out, clips too short to read are drawn merged into runs: however they are merged, every
// pixel column a clip's box covers (its span less the gap left between touching clips) is drawn
// on its row, at readable and unreadable zooms alike, so no clip vanishes from the view.
TEST(ZoomedOutColumns, EveryColumnThatHoldsAClipIsDrawnOnItsRow) {
    const IrregularEdit edit;
    struct Case {
        double pxPerMs;
        const char* why;
    };
    const Case cases[] = {
        {0.001, "long clips as boxes between runs of short ones"},
        {0.0004, "nearly every clip in a run"},
        // The panel's least zoom: the whole edit in a tenth of the view.
        {kTimelineMinimumPxPerMs, "the whole edit in view"},
    };
    for (const Case& zoom : cases) {
        SCOPED_TRACE(zoom.why);
        const TimelineLayout layout(
            edit.timeline, TimelineLayoutInputs{.projectPxPerMs = zoom.pxPerMs, .maxWidthPx = 1600, .maxHeightPx = 600});
        if (zoom.pxPerMs > kTimelineMinimumPxPerMs) {
            ASSERT_DOUBLE_EQ(layout.pxPerMs(), zoom.pxPerMs);
        }
        // Past the last clip the rows show their bands alone: the reference each column is told
        // apart from.
        const int bandColumn = 1590;
        ASSERT_LT(layout.xForMs(edit.endMs()) + 60.0, bandColumn) << "the edit ends inside the view";
        TimelineStackPainter::Rows rows;
        rows.paintVideoBody = [](QPainter& layer, const VideoClip&, const QRectF& body) {
            layer.fillRect(body, QColor(0xFFFFB000));
        };
        QImage shot(1600, 600, QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::black);
        {
            QPainter painter(&shot);
            TimelineStackPainter(layout, rows).paint(painter, QRectF(0, 0, 1600, 600));
        }
        struct Row {
            const char* name;
            const std::vector<Span>* spans;
            double middleY;
        };
        const Row checked[] = {
            {"video", &edit.videoSpans, layout.videoRowTop(0) + kVideoRowHeightPx / 2.0},
            {"overlay", &edit.overlaySpans, layout.overlayRowTop(0) + kOverlayClipInsetPx + kOverlayClipHeightPx / 2.0},
            {"audio", &edit.audioSpans, layout.audioRowTop(0) + kAudioClipInsetPx + kAudioClipHeightPx / 2.0},
            {"GPS", &edit.gpsSpans, layout.gpsRowTop() + kGpsClipInsetPx + kGpsClipHeightPx / 2.0},
        };
        for (const Row& row : checked) {
            const int y = static_cast<int>(row.middleY);
            const QRgb band = shot.pixel(bandColumn, y);
            int held = 0;
            int missing = 0;
            std::string firstMissing;
            // Columns right of the header column, which lies over the first ones.
            for (int x = static_cast<int>(kTimelineHeaderWidthPx) + 1; x < bandColumn - 1; ++x) {
                const double middle = x + 0.5;
                bool holds = false;
                for (const Span& span : *row.spans) {
                    if (layout.xForMs(span.startMs) <= middle &&
                        middle < layout.xForMs(span.endMs) - kClipBoxShortfallPx) {
                        holds = true;
                        break;
                    }
                }
                if (!holds) continue;
                ++held;
                if (colourDistance(shot.pixel(x, y), band) <= 30) {
                    if (missing++ == 0) firstMissing = std::to_string(x);
                }
            }
            EXPECT_GT(held, 0) << row.name << " row: the case holds clips in view";
            EXPECT_EQ(missing, 0) << row.name << " row: " << missing << " of " << held
                                  << " columns holding a clip show the bare band, the first at x = " << firstMissing;
        }
    }
}

}  // namespace
}  // namespace orvelle
