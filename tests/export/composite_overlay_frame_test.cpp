#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QPromise>
#include <QThread>

#include "canvas/paint/canvas.h"
#include "export/paint/composite_overlay_frame.h"
#include "support/process_support.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::TempFolder;

namespace {

// Fills its whole box with one colour.
class FillPainter : public CanvasPainter {
public:
    explicit FillPainter(QColor color) : color_(color) {}
    void paint(Canvas& canvas, const QSizeF& size) const override {
        canvas.painter().fillRect(QRectF(QPointF(0, 0), size), color_);
    }

protected:
    bool shouldRepaint(const CanvasPainter&) const override { return true; }

private:
    QColor color_;
};

// Stands in for the map overlay's painter: half-transparent white, and a note of each basemap.
class RecordingMapPainters : public MapOverlayPainterFactory {
public:
    std::unique_ptr<CanvasPainter> makeMapOverlayPainter(const MapBasemapPtr& basemap, const TelemetryTrackPoints&,
                                                         const TelemetrySnapshot::Ptr&,
                                                         const MapOverlaySettings::Ptr&) const override {
        const std::lock_guard lock(mutex_);
        basemaps_.push_back(basemap);
        return std::make_unique<FillPainter>(QColor(255, 255, 255, 128));
    }

    std::vector<MapBasemapPtr> basemaps() const {
        const std::lock_guard lock(mutex_);
        return basemaps_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<MapBasemapPtr> basemaps_;
};

// A token basemap: only its identity travels, nothing reads it.
MapBasemapPtr tokenBasemap(const std::shared_ptr<int>& owner) {
    return MapBasemapPtr(owner, reinterpret_cast<const MapBasemap*>(owner.get()));
}

// Lends token basemaps and counts what is taken and given back. With `deferred`, each lease
// arrives only when `answer` is called.
class CountingProvider : public MapBasemapProvider {
public:
    explicit CountingProvider(bool deferred = false) : deferred_(deferred) {}

    QFuture<std::optional<MapBasemapLease>> acquire(const MapBasemapRequest& request,
                                                    const QString& projectId) override {
        requests.push_back(request);
        projectIds.push_back(projectId);
        ++taken;
        MapBasemapLease lease{tokenBasemap(std::make_shared<int>(taken)), [this] {
                                  ++released;
                                  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                                      ++releasedOffUiThread;
                                  }
                              }};
        auto promise = std::make_shared<QPromise<std::optional<MapBasemapLease>>>();
        promise->start();
        auto future = promise->future();
        if (deferred_) {
            pending.push_back([promise, lease] {
                promise->addResult(lease);
                promise->finish();
            });
        } else {
            promise->addResult(lease);
            promise->finish();
        }
        return future;
    }

    void answer() {
        auto next = std::move(pending.front());
        pending.erase(pending.begin());
        next();
    }

    std::vector<MapBasemapRequest> requests;
    std::vector<QString> projectIds;
    std::vector<std::function<void()>> pending;
    int taken = 0;
    std::atomic<int> released = 0;
    std::atomic<int> releasedOffUiThread = 0;

private:
    bool deferred_;
};

CompositeOverlayLayout layoutOf(const std::string& id, double left, double top, double width, double height) {
    CompositeOverlayLayout layout;
    layout.overlayId = id;
    layout.left = left;
    layout.top = top;
    layout.width = width;
    layout.height = height;
    return layout;
}

TelemetryTrackPoints oneTrackPoint() {
    return std::make_shared<const std::vector<TelemetryTrackPoint>>(std::vector<TelemetryTrackPoint>(1));
}

// Map painters of one settable colour that count their paintings; a painter of the same colour
// says it would draw the same.
class CountingMapPainters : public MapOverlayPainterFactory {
public:
    class Fill : public CanvasPainter {
    public:
        Fill(QColor color, std::atomic<int>& paints) : color_(color), paints_(paints) {}
        void paint(Canvas& canvas, const QSizeF& size) const override {
            ++paints_;
            canvas.painter().fillRect(QRectF(QPointF(0, 0), size), color_);
        }

    protected:
        bool shouldRepaint(const CanvasPainter& previous) const override {
            return static_cast<const Fill&>(previous).color_ != color_;
        }

    private:
        QColor color_;
        std::atomic<int>& paints_;
    };

    std::unique_ptr<CanvasPainter> makeMapOverlayPainter(const MapBasemapPtr&, const TelemetryTrackPoints&,
                                                         const TelemetrySnapshot::Ptr&,
                                                         const MapOverlaySettings::Ptr&) const override {
        return std::make_unique<Fill>(color, paints);
    }

    QColor color = Qt::white;
    mutable std::atomic<int> paints{0};
};

std::array<int, 4> rgbaAt(const QByteArray& bytes, int width, int x, int y) {
    const qsizetype at = (static_cast<qsizetype>(y) * width + x) * 4;
    return {static_cast<uint8_t>(bytes[at]), static_cast<uint8_t>(bytes[at + 1]), static_cast<uint8_t>(bytes[at + 2]),
            static_cast<uint8_t>(bytes[at + 3])};
}

}  // namespace

TEST(OverlayFrame, DrawsEachBoxAtItsPlaceInTheRegionAsStraightRgba) {
    RecordingMapPainters maps;
    // The region starts at (100, 50); the map box at (110, 60) sized 20 x 10. An unknown id is skipped.
    const OverlayRegion region{100, 50, 40, 30};
    const std::vector<CompositeOverlayLayout> layouts{layoutOf("noSuchOverlay", 100, 50, 40, 30),
                                                      layoutOf("map", 110, 60, 20, 10)};
    const QByteArray bytes =
        awaitFuture(renderCompositeOverlayFrame(nullptr, std::make_shared<AviationOverlaySettings>(), layouts,
                                                "project", region, nullptr, nullptr, {nullptr, &maps}));
    ASSERT_EQ(bytes.size(), 40 * 30 * 4);
    EXPECT_EQ(rgbaAt(bytes, 40, 15, 15), (std::array<int, 4>{255, 255, 255, 128}));
    EXPECT_EQ(rgbaAt(bytes, 40, 9, 9), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(rgbaAt(bytes, 40, 30, 15), (std::array<int, 4>{0, 0, 0, 0}));
    // No provider: the map draws without a basemap and no lease is asked for.
    ASSERT_EQ(maps.basemaps().size(), 1u);
    EXPECT_EQ(maps.basemaps()[0], nullptr);

    // Without a map painter factory the map is skipped like any unknown id.
    const QByteArray empty =
        awaitFuture(renderCompositeOverlayFrame(nullptr, nullptr, layouts, "project", region, nullptr, nullptr, {}));
    EXPECT_EQ(empty, QByteArray(40 * 30 * 4, '\0'));
}

TEST(OverlayFrame, HalfWhiteOverBlackThroughTheRealFfmpegIsHalfGrey) {
    TempFolder folder;
    RecordingMapPainters maps;
    const OverlayRegion region{0, 0, 64, 32};
    const QByteArray bytes = awaitFuture(renderCompositeOverlayFrame(
        nullptr, nullptr, {layoutOf("map", 0, 0, 64, 32)}, "project", region, nullptr, nullptr, {nullptr, &maps}));
    QFile raw(folder.file("overlay.rgba"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(bytes);
    raw.close();
    // As the exports pipe it: raw "rgba" over the picture, encoded as 4:2:0.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin",
                            "-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "color=black:size=64x32:rate=1",
                            "-f",
                            "rawvideo",
                            "-pix_fmt",
                            "rgba",
                            "-video_size",
                            "64x32",
                            "-i",
                            raw.fileName(),
                            "-filter_complex",
                            "[0:v][1:v]overlay=0:0,format=yuv420p",
                            "-frames:v",
                            "1",
                            "-pix_fmt",
                            "rgb24",
                            "-f",
                            "rawvideo",
                            folder.file("out.rgb")});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile out(folder.file("out.rgb"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray picture = out.readAll();
    ASSERT_EQ(picture.size(), 64 * 32 * 3);
    // Premultiplied bytes taken as straight would give 65.
    EXPECT_NEAR(static_cast<uint8_t>(picture[(16 * 64 + 32) * 3]), 128, 3);
}

TEST(OverlayFrame, EveryMapLeaseIsReleasedOnceAfterTheFrameAlsoWhenReadBackFails) {
    RecordingMapPainters maps;
    auto withTrack = layoutOf("map", 0, 0, 30, 20);
    withTrack.trackPoints = oneTrackPoint();
    const std::vector<CompositeOverlayLayout> layouts{withTrack, layoutOf("map", 30, 0, 10, 10),
                                                      layoutOf("altitude", 0, 0, 20, 20)};
    for (const bool readBackFails : {false, true}) {
        SCOPED_TRACE(readBackFails);
        CountingProvider provider(/*deferred=*/true);
        // The second map takes the frame's track points.
        const OverlayRegion region{0, 0, readBackFails ? 0 : 40, 20};
        auto frame = renderCompositeOverlayFrame(nullptr, nullptr, layouts, "project-7", region, nullptr,
                                                 oneTrackPoint(), {&provider, &maps});
        // Leases are asked for one after another.
        ASSERT_EQ(provider.taken, 1);
        provider.answer();
        orvelle::testing::waitUntil([&] { return provider.taken == 2; }, 5000);
        ASSERT_EQ(provider.taken, 2);
        EXPECT_EQ(provider.released, 0);
        provider.answer();
        if (readBackFails) {
            try {
                awaitFuture(frame);
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& failure) {
                EXPECT_STREQ(failure.what(), "Failed to read composite overlay RGBA bytes.");
            }
        } else {
            EXPECT_EQ(awaitFuture(frame).size(), 40 * 20 * 4);
        }
        // Given back on the UI thread, where the provider keeps its counts.
        EXPECT_TRUE(orvelle::testing::waitUntil([&] { return provider.released == 2; }, 5000));
        EXPECT_EQ(provider.releasedOffUiThread, 0);
        EXPECT_EQ(provider.projectIds, (std::vector<QString>{"project-7", "project-7"}));
        // Boxes under 64 pixels ask for 64, at tile scale 2.
        EXPECT_EQ(provider.requests[0].width, 64);
        EXPECT_EQ(provider.requests[1].height, 64);
        EXPECT_EQ(provider.requests[0].tileScale, 2.0);
    }
    // The basemaps reached the map painters of the drawn frame (each frame makes its painters
    // before it is drawn, the failing one too).
    ASSERT_EQ(maps.basemaps().size(), 4u);
    EXPECT_NE(maps.basemaps()[0], nullptr);
    EXPECT_NE(maps.basemaps()[0], maps.basemaps()[1]);

    // A map without any track points takes no lease.
    CountingProvider provider;
    EXPECT_EQ(awaitFuture(renderCompositeOverlayFrame(nullptr, nullptr, {layoutOf("map", 0, 0, 10, 10)}, "p",
                                                      OverlayRegion{0, 0, 10, 10}, nullptr, nullptr, {&provider, &maps}))
                  .size(),
              400);
    EXPECT_EQ(provider.taken, 0);
}

// A frame whose painters would all draw what the frame before drew, in the same boxes, is that
// frame again and is not painted.
TEST(OverlayFrame, AFrameThatWouldNotChangeIsNotDrawnAgain) {
    CountingMapPainters maps;
    CompositeOverlayServices services{nullptr, &maps, std::make_shared<OverlayFrameMemory>()};
    const OverlayRegion region{0, 0, 40, 20};
    const auto frame = [&](double left) {
        return awaitFuture(renderCompositeOverlayFrame(nullptr, nullptr, {layoutOf("map", left, 0, 10, 10)}, "project",
                                                       region, nullptr, nullptr, services));
    };
    const QByteArray first = frame(0);
    EXPECT_EQ(maps.paints.load(), 1);
    EXPECT_EQ(frame(0), first);
    EXPECT_EQ(maps.paints.load(), 1) << "the same painter in the same box: not drawn";
    const QByteArray moved = frame(20);
    EXPECT_EQ(maps.paints.load(), 2) << "a box that moved is drawn";
    EXPECT_NE(moved, first);
    maps.color = Qt::red;
    EXPECT_NE(frame(20), moved);
    EXPECT_EQ(maps.paints.load(), 3) << "a painter that would draw otherwise is drawn";
    // Without the memory every frame is drawn.
    services.memory.reset();
    frame(20);
    EXPECT_EQ(maps.paints.load(), 4);
}
