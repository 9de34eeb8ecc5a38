#include <gtest/gtest.h>

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "canvas/paint/canvas.h"
#include "export/model/composite_encode.h"
#include "export/model/overlay_frame_pixels.h"
#include "export/model/single_source_overlays.h"
#include "export/model/timeline_composite_frames.h"
#include "export/paint/composite_overlay_frame.h"
#include "export/paint/overlay_frame_workers.h"
#include "map/paint/map_overlay_painters.h"
#include "support/process_support.h"
#include "support/rider_dashboard.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_dataset.h"
#include "text/model/text_overlay_data.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/subprocess_registry.h"
#include "util/model/work_cancellation.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::movingRide;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::TempFolder;

namespace {

// Waits on a condition that another thread makes true; the generous ceiling only turns a hang
// into a failure.
class Latch {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitOpen() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A rider's dashboard of twelve overlays over a 640 x 360 frame, the map among them (drawn by the
// real map painter; without a basemap it draws the ride in local metres).
std::vector<OverlayClip::Ptr> dashboardClips() {
    return orvelle::testing::riderDashboardClips(
        20000.0, TextOverlayData::defaultOverlay()->copyWith({.content = std::string("Col du Sanetsch")}));
}

constexpr int64_t kFrameWidth = 640;
constexpr int64_t kFrameHeight = 360;

// One dashboard frame's inputs at `timelineMs`.
struct DashboardFrame {
    std::vector<CompositeOverlayLayout> layouts;
    OverlayRegion region;
    TelemetrySnapshot::Ptr snapshot;
};

DashboardFrame dashboardFrameAt(const std::vector<OverlayClip::Ptr>& clips, const TelemetryDataset& ride,
                                const AviationOverlaySettings::Ptr& settings, double timelineMs) {
    DashboardFrame frame;
    frame.layouts =
        overlayLayoutsFor(clips, kFrameHeight, kFrameWidth, {.settings = settings, .timelineMs = timelineMs});
    frame.region = overlayRegionFor(frame.layouts, kFrameHeight, kFrameWidth);
    frame.snapshot =
        std::make_shared<const TelemetrySnapshot>(ride.snapshotAt(timelineMs * 1000.0, TelemetryDataMode::original));
    return frame;
}

// What the numbered frames of one test share: paints counted, one frame that fails, one held
// until released, and the order in which frames were finished.
struct FrameHooks {
    std::atomic<int> paints{0};
    int failingFrame = -1;
    int heldFrame = -1;
    Latch release;
    std::mutex mutex;
    std::vector<int> finishedOrder;
};

// Fills its box with one grey level chosen by its frame's number.
class NumberedFramePainter : public CanvasPainter {
public:
    NumberedFramePainter(int number, FrameHooks& hooks) : number_(number), hooks_(hooks) {}

    void paint(Canvas& canvas, const QSizeF& size) const override {
        hooks_.paints.fetch_add(1);
        if (number_ == hooks_.failingFrame) {
            throw std::runtime_error("frame " + std::to_string(number_) + " could not be drawn");
        }
        if (number_ == hooks_.heldFrame && !hooks_.release.waitOpen()) {
            throw std::runtime_error("the held frame was never released");
        }
        canvas.painter().fillRect(QRectF(QPointF(0, 0), size), levelOf(number_));
        std::lock_guard lock(hooks_.mutex);
        hooks_.finishedOrder.push_back(number_);
    }

    static QColor levelOf(int number) {
        const int level = 20 + (number * 37) % 216;
        return {level, level, level};
    }

protected:
    bool shouldRepaint(const CanvasPainter&) const override { return true; }

private:
    int number_;
    FrameHooks& hooks_;
};

// Stands in for the map painters: a NumberedFramePainter of the frame the snapshot's speed names.
class NumberedFrames : public MapOverlayPainterFactory {
public:
    explicit NumberedFrames(FrameHooks& hooks) : hooks_(hooks) {}
    std::unique_ptr<CanvasPainter> makeMapOverlayPainter(const MapBasemapPtr&, const TelemetryTrackPoints&,
                                                         const TelemetrySnapshot::Ptr& snapshot,
                                                         const MapOverlaySettings::Ptr&) const override {
        const int number = snapshot ? static_cast<int>(snapshot->speedKmh) : -1;
        return std::make_unique<NumberedFramePainter>(number, hooks_);
    }

private:
    FrameHooks& hooks_;
};

constexpr int kRegionWidth = 64;
constexpr int kRegionHeight = 32;
constexpr int kPictureWidth = 96;
constexpr int kPictureHeight = 48;

// Numbered overlay frames drawn by three workers and piped into a real FFmpeg.
class OverlayFramePipeline : public ::testing::Test {
protected:
    OverlayFramePipeline() : registry(reporting) {
        context.registry = &registry;
        context.throwIfCanceled = [this] {
            if (canceled) {
                throw WorkCancelled();
            }
        };
    }

    // Overlay frame `index` through the export's frame drawing, on the workers.
    QFuture<QByteArray> frame(int64_t index) {
        auto snapshot = std::make_shared<TelemetrySnapshot>();
        snapshot->speedKmh = static_cast<double>(index);
        CompositeOverlayLayout layout;
        layout.overlayId = "map";
        layout.width = kRegionWidth;
        layout.height = kRegionHeight;
        CompositeOverlayServices services;
        services.mapPainters = &painters;
        services.workers = workers;
        return renderCompositeOverlayFrame(nullptr, nullptr, {layout}, "project", region, snapshot, nullptr, services);
    }

    // A lossless encode of the piped overlay frames over a black picture.
    CompositeEncodeRequest encodeRequest(int64_t frames) {
        CompositeEncodeRequest request;
        request.ffmpegPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        request.arguments =
            QStringList{QStringLiteral("-y"),
                        QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("color=c=black:s=%1x%2:r=30:d=20").arg(kPictureWidth).arg(kPictureHeight),
                        QStringLiteral("-f"),
                        QStringLiteral("rawvideo"),
                        QStringLiteral("-pix_fmt"),
                        QString::fromLatin1(kOverlayFramePixelFormat),
                        QStringLiteral("-framerate"),
                        QStringLiteral("30"),
                        QStringLiteral("-video_size"),
                        QStringLiteral("%1x%2").arg(kRegionWidth).arg(kRegionHeight),
                        QStringLiteral("-i"),
                        QStringLiteral("pipe:0"),
                        QStringLiteral("-filter_complex"),
                        QStringLiteral("[0:v][1:v]overlay=x=16:y=8:format=yuv420:shortest=1[out]"),
                        QStringLiteral("-map"),
                        QStringLiteral("[out]"),
                        QStringLiteral("-c:v"),
                        QStringLiteral("ffv1"),
                        ffmpegInputPath(output)};
        request.frameBytes = overlayFrameByteCount(region);
        request.frameCount = frames;
        request.framesAhead = workers->framesAhead();
        request.renderFrame = [this](int64_t index) { return frame(index); };
        return request;
    }

    // The luma at the centre of the overlay in every frame of the output, in order, as stored
    // (limited range, as the overlay frames carry it).
    std::vector<int> writtenLumas() const {
        QProcess decode;
        decode.start(
            QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), output, QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-")});
        EXPECT_TRUE(decode.waitForFinished(60000));
        const QByteArray bytes = decode.readAllStandardOutput();
        std::vector<int> lumas;
        // Each picture as it was encoded: its Y plane first, then the quarter-size chroma planes.
        constexpr int kPictureBytes = kPictureWidth * kPictureHeight * 3 / 2;
        constexpr int kCentre = (8 + kRegionHeight / 2) * kPictureWidth + 16 + kRegionWidth / 2;
        for (qsizetype at = 0; at + kPictureBytes <= bytes.size(); at += kPictureBytes) {
            lumas.push_back(static_cast<unsigned char>(bytes[at + kCentre]));
        }
        return lumas;
    }

    // The luma our conversion gives frame `number`'s grey.
    static int lumaOf(int number) {
        const QColor grey = NumberedFramePainter::levelOf(number);
        const unsigned char pixel[4] = {static_cast<unsigned char>(grey.red()),
                                        static_cast<unsigned char>(grey.green()),
                                        static_cast<unsigned char>(grey.blue()), 255};
        return static_cast<unsigned char>(yuvaFromPremultipliedRgba(pixel, 4, 1, 1)[0]);
    }

    TempFolder folder;
    QString output = folder.file(QStringLiteral("frames.mkv"));
    RecordingCrashReporting reporting;
    SubprocessRegistry registry;
    ExportStepContext context;
    bool canceled = false;
    OverlayRegion region{0, 0, kRegionWidth, kRegionHeight};
    FrameHooks hooks;
    NumberedFrames painters{hooks};
    std::shared_ptr<OverlayFrameWorkers> workers = std::make_shared<OverlayFrameWorkers>(3);
};

// The dashboard over a moving ride of 20 s, drawn by the workers as an export draws it, or alone
// on a cleared canvas into a new buffer (the reference).
struct RideDashboard {
    explicit RideDashboard(int workers) { services.workers = std::make_shared<OverlayFrameWorkers>(workers); }

    QFuture<QByteArray> render(const DashboardFrame& frame) const {
        return renderCompositeOverlayFrame(ride->altitudePoints(), settings, frame.layouts, "dashboard", frame.region,
                                           frame.snapshot, ride->trackPoints(), services);
    }
    QByteArray onWorkersAt(double ms) const { return awaitFuture(render(frameAt(ms)), 60000); }
    QByteArray aloneAt(double ms) const { return alone(frameAt(ms)); }
    QByteArray alone(const DashboardFrame& frame) const {
        return drawCompositeOverlayFrame(ride->altitudePoints(), settings, frame.layouts, frame.region,
                                         frame.snapshot, ride->trackPoints(), {}, &mapOverlayPainters());
    }
    DashboardFrame frameAt(double ms) const { return dashboardFrameAt(clips, *ride, settings, ms); }

    std::shared_ptr<const TelemetryDataset> ride = movingRide(20);
    std::shared_ptr<AviationOverlaySettings> settings = std::make_shared<AviationOverlaySettings>();
    std::vector<OverlayClip::Ptr> clips = dashboardClips();
    CompositeOverlayServices services{.mapPainters = &mapOverlayPainters()};
};

}  // namespace

TEST(OverlayFrameWorkers, CountFollowsTheCoresOfTheExport) {
    const std::vector<std::pair<int, int>> cases{{1, 2}, {2, 2}, {4, 2}, {6, 3}, {8, 4}, {15, 4}, {64, 4}};
    for (const auto& [cores, workers] : cases) {
        EXPECT_EQ(overlayFrameWorkerCountFor(cores), workers) << cores;
    }
    const OverlayFrameWorkers three(3);
    EXPECT_EQ(three.workerCount(), 3);
    EXPECT_EQ(three.framesAhead(), 3 * kOverlayFramesPerWorker);
}

// Frames run off the posting thread, each exactly once; a worker keeps its canvas image from one
// frame to the next; stop() drops what is queued (its drop runs, its drawing never) and what is
// posted after it.
TEST(OverlayFrameWorkers, DrawEachFrameOnceAndDropQueuedFramesOnStop) {
    auto workers = std::make_unique<OverlayFrameWorkers>(1);
    Latch firstStarted;
    Latch releaseFirst;
    std::atomic<int> drawn{0};
    std::atomic<int> dropped{0};
    std::atomic<bool> offThisThread{true};
    const QThread* poster = QThread::currentThread();
    const auto count = [&drawn](OverlayFrameWorkers::Canvas&) { ++drawn; };
    const auto drop = [&dropped] { ++dropped; };
    workers->post({.draw =
                       [&](OverlayFrameWorkers::Canvas& canvas) {
                           offThisThread = QThread::currentThread() != poster;
                           canvas.image = makeCanvasImage(8, 4);
                           firstStarted.open();
                           releaseFirst.waitOpen();
                           ++drawn;
                       },
                   .dropped = drop});
    ASSERT_TRUE(firstStarted.waitOpen());
    workers->post({.draw = count, .dropped = drop});
    workers->post({.draw = count, .dropped = drop});
    EXPECT_EQ(workers->queuedFrames(), 2);
    workers->stop();
    EXPECT_EQ(dropped.load(), 2);
    EXPECT_EQ(workers->queuedFrames(), 0);
    workers->post({.draw = count, .dropped = drop});
    EXPECT_EQ(dropped.load(), 3);
    releaseFirst.open();
    workers.reset();
    EXPECT_EQ(drawn.load(), 1);
    EXPECT_TRUE(offThisThread.load());

    // The same worker sees the image its last frame left.
    OverlayFrameWorkers one(1);
    Latch done;
    std::atomic<bool> canvasKept{false};
    one.post({.draw = [](OverlayFrameWorkers::Canvas& canvas) { canvas.image = makeCanvasImage(8, 4); }});
    one.post({.draw = [&](OverlayFrameWorkers::Canvas& canvas) {
        canvasKept = canvas.image.size() == QSize(8, 4);
        done.open();
    }});
    ASSERT_TRUE(done.waitOpen());
    EXPECT_TRUE(canvasKept.load());
}

// The real dashboard drawn by the workers, many frames at once, comes out as the one-thread
// drawing of each frame: byte for byte, or at most one level apart.
TEST(OverlayFrameWorkers, DashboardFramesMatchTheOneThreadDrawing) {
    const RideDashboard dashboard(3);
    const std::vector<double> instants{500.0, 1000.0, 1033.0, 4000.0, 9000.0, 9033.0, 15000.0, 19000.0};

    std::vector<DashboardFrame> frames;
    std::vector<QFuture<QByteArray>> drawn;
    // Twice over, so the workers draw each instant with their caches cold and warm.
    for (int round = 0; round < 2; ++round) {
        for (const double ms : instants) {
            frames.push_back(dashboard.frameAt(ms));
            drawn.push_back(dashboard.render(frames.back()));
        }
    }
    std::set<QByteArray> distinct;
    for (size_t i = 0; i < frames.size(); ++i) {
        const DashboardFrame& frame = frames[i];
        ASSERT_EQ(frame.layouts.size(), dashboard.clips.size());
        const QByteArray alone = dashboard.alone(frame);
        const QByteArray pipelined = awaitFuture(drawn[i], 60000);
        ASSERT_EQ(pipelined.size(), alone.size()) << i;
        int farthest = 0;
        for (qsizetype at = 0; at < alone.size(); ++at) {
            farthest = std::max(
                farthest, std::abs(static_cast<unsigned char>(alone[at]) - static_cast<unsigned char>(pipelined[at])));
        }
        EXPECT_LE(farthest, 1) << "frame " << i;
        // One round's pictures: the second round's may differ from the first by the painters'
        // warm caches or a map tile come meanwhile, which is no frame handed over for another.
        if (i < instants.size()) {
            distinct.insert(alone);
        }
    }
    // The instants draw different pictures, so a frame handed over for another would show.
    EXPECT_EQ(distinct.size(), instants.size());
}

// A worker fills again the frame buffers the encoder has let go of, never one still held: each
// frame keeps its own bytes while later ones are drawn, and a let-go buffer is used again.
TEST(OverlayFrameWorkers, FrameBuffersAreFilledAgainOnlyOnceLetGo) {
    const RideDashboard dashboard(1);
    const QByteArray held = dashboard.onWorkersAt(2000.0);
    const QByteArray heldAlone = dashboard.aloneAt(2000.0);
    std::set<const char*> buffers;
    int reused = 0;
    for (int i = 1; i <= 8; ++i) {
        const double ms = 2000.0 + i * 1000.0 / 30.0;
        const QByteArray frame = dashboard.onWorkersAt(ms);
        EXPECT_NE(frame.constData(), held.constData()) << i;
        EXPECT_EQ(frame, dashboard.aloneAt(ms)) << i;
        reused += buffers.insert(frame.constData()).second ? 0 : 1;
    }
    EXPECT_EQ(held, heldAlone);
    EXPECT_GT(reused, 0);
}

// One worker keeps its canvas and its frame buffers over consecutive frames of a moving ride, as
// an export draws them: it clears only where the last frame left ink and leaves the buffer's
// transparent bytes as they are. Through the title's entrance and exit (ink that comes and goes)
// and with the encoder still holding the two frames before, every frame is byte for byte the one
// drawn anew on a cleared canvas into a new buffer.
TEST(OverlayFrameWorkers, KeptCanvasGivesEveryFrameOfAMovingRideAsDrawnAnew) {
    const RideDashboard dashboard(1);
    std::deque<QByteArray> held;
    std::set<QByteArray> distinct;
    for (const double startMs : {0.0, 18700.0}) {
        for (int i = 0; i < 40; ++i) {
            const double ms = startMs + i * 1000.0 / 30.0;
            SCOPED_TRACE(ms);
            const QByteArray kept = dashboard.onWorkersAt(ms);
            const QByteArray anew = dashboard.aloneAt(ms);
            ASSERT_EQ(kept, anew);
            distinct.insert(anew);
            held.push_back(kept);
            if (held.size() > 2) {
                held.pop_front();
            }
        }
    }
    // The frames move: a kept frame handed over for a new one would show.
    EXPECT_GT(distinct.size(), 70u);
}

// The dashboard drawn in the raster engine's own format, as the export draws it, against the same
// overlays drawn on a canvas of RGBA bytes (the slow path: every span converted to that format and
// back): the engine's direct blends round a few antialiased edge pixels otherwise (measured: 0.7 %
// of the inked pixels, at most 10 levels), so at most 1 % of them may differ, by at most 12.
TEST(OverlayFrame, DashboardDrawnInTheEnginesFormatMatchesTheRgbaCanvas) {
    const auto ride = movingRide(20);
    const auto settings = std::make_shared<AviationOverlaySettings>();
    const std::vector<OverlayClip::Ptr> clips = dashboardClips();
    for (const double ms : {1000.0, 6000.0, 12033.0}) {
        SCOPED_TRACE(ms);
        const DashboardFrame frame = dashboardFrameAt(clips, *ride, settings, ms);
        const OverlayFramePainters painters = overlayFramePainters(
            ride->altitudePoints(), settings, frame.layouts, frame.snapshot, ride->trackPoints(), {}, &mapOverlayPainters());
        const QImage engine = paintOverlayImage(painters, frame.layouts, frame.region);
        ASSERT_EQ(engine.format(), kOverlayCanvasFormat);
        QImage rgba = makeCanvasImage(static_cast<int>(frame.region.width), static_cast<int>(frame.region.height));
        {
            QPainter painter(&rgba);
            Canvas canvas(painter);
            for (size_t i = 0; i < frame.layouts.size(); ++i) {
                const CompositeOverlayLayout& layout = frame.layouts[i];
                if (!painters[i]) {
                    continue;
                }
                canvas.save();
                canvas.painter().translate(layout.left - static_cast<double>(frame.region.x),
                                           layout.top - static_cast<double>(frame.region.y));
                painters[i]->paint(canvas, QSizeF(layout.width, layout.height));
                canvas.restore();
            }
        }
        const QImage converted = rgba.convertToFormat(kOverlayCanvasFormat);
        int64_t differing = 0;
        int farthest = 0;
        int64_t inked = 0;
        for (int y = 0; y < engine.height(); ++y) {
            const auto* ours = reinterpret_cast<const QRgb*>(engine.constScanLine(y));
            const auto* theirs = reinterpret_cast<const QRgb*>(converted.constScanLine(y));
            for (int x = 0; x < engine.width(); ++x) {
                inked += qAlpha(theirs[x]) != 0 ? 1 : 0;
                const int apart = std::max({std::abs(qRed(ours[x]) - qRed(theirs[x])),
                                            std::abs(qGreen(ours[x]) - qGreen(theirs[x])),
                                            std::abs(qBlue(ours[x]) - qBlue(theirs[x])),
                                            std::abs(qAlpha(ours[x]) - qAlpha(theirs[x]))});
                differing += apart != 0 ? 1 : 0;
                farthest = std::max(farthest, apart);
            }
        }
        ASSERT_GT(inked, 10000);
        std::printf("engine format against RGBA canvas at %.0f ms: %lld of %lld inked pixels differ, at most %d\n", ms,
                    static_cast<long long>(differing), static_cast<long long>(inked), farthest);
        EXPECT_LE(farthest, 12);
        EXPECT_LE(differing, inked / 100);
    }
}

// Frames that end out of order on the workers (the first held until the second is drawn) reach
// FFmpeg in order: the lossless output shows every frame's own grey, first to last.
TEST_F(OverlayFramePipeline, FramesReachTheEncoderInOrder) {
    hooks.heldFrame = 0;
    constexpr int64_t kFrames = 40;
    CompositeEncodeRequest request = encodeRequest(kFrames);
    request.renderFrame = [this](int64_t index) {
        QFuture<QByteArray> made = frame(index);
        if (index == 1) {
            made.then([this](const QByteArray&) { hooks.release.open(); });
        }
        return made;
    };
    awaitFuture(encodeComposite(context, request), 60000);
    {
        std::lock_guard lock(hooks.mutex);
        ASSERT_GE(hooks.finishedOrder.size(), 2U);
        EXPECT_NE(hooks.finishedOrder.front(), 0) << "the held frame ended first";
    }
    const std::vector<int> lumas = writtenLumas();
    ASSERT_EQ(static_cast<int64_t>(lumas.size()), kFrames);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(lumas[static_cast<size_t>(i)], lumaOf(i)) << "frame " << i;
    }
}

// A frame that fails on its worker fails the encode with its own text, never as a success; no
// frame past the ones already asked for is drawn.
TEST_F(OverlayFramePipeline, AFailedFrameFailsTheEncode) {
    hooks.failingFrame = 17;
    try {
        awaitFuture(encodeComposite(context, encodeRequest(60)), 60000);
        FAIL() << "the encode reported success";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "frame 17 could not be drawn");
    }
    workers.reset();
    EXPECT_LE(hooks.paints.load(), 17 + 1 + 3 * kOverlayFramesPerWorker);
}

// A cancel in the middle ends the encode as cancelled and stops the workers with it: the frames
// asked ahead and not yet started are never drawn, so after the end at most the frames already
// being drawn (one per worker) are painted.
TEST_F(OverlayFramePipeline, CancelStopsTheWorkers) {
    CompositeEncodeRequest request = encodeRequest(300);
    request.onFrameWritten = [this](int64_t written) {
        if (written == 30) {
            canceled = true;
        }
    };
    EXPECT_THROW(awaitFuture(encodeComposite(context, request), 60000), WorkCancelled);
    const int paintedAtTheEnd = hooks.paints.load();
    EXPECT_LT(paintedAtTheEnd, 300);
    const int count = workers->workerCount();
    workers.reset();
    EXPECT_LE(hooks.paints.load() - paintedAtTheEnd, count);
}
