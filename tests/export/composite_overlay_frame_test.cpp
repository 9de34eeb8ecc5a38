#include <gtest/gtest.h>

#include <algorithm>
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
#include "export/model/overlay_frame_pixels.h"
#include "export/paint/composite_overlay_frame.h"
#include "map/model/map_tile_source.h"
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

// No tile anywhere: the counting provider below never composes.
class NoMapTiles : public MapTileSource {
public:
    QFuture<std::optional<QByteArray>> fetchTile(const MapTileCoord&) override {
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    }
};

NoMapTiles& noMapTiles() {
    static NoMapTiles tiles;
    return tiles;
}

// Lends token basemaps and counts what is taken and given back. With `deferred`, each lease
// arrives only when `answer` is called.
class CountingProvider : public MapBasemapProvider {
public:
    explicit CountingProvider(bool deferred = false)
        : MapBasemapProvider(noMapTiles(), QString(), nullptr, nullptr), deferred_(deferred) {}

    QFuture<std::optional<MapBasemapLease>> acquire(const MapBasemapRequest& request, const QString& projectId,
                                                    const void*) override {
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

// The Y, U, V and A samples of the pixel at (x, y) of a width x height frame of yuva420p.
std::array<int, 4> yuvaAt(const QByteArray& frame, int width, int height, int x, int y) {
    const int chromaWidth = (width + 1) / 2;
    const qsizetype chroma = static_cast<qsizetype>(chromaWidth) * ((height + 1) / 2);
    const qsizetype luma = static_cast<qsizetype>(width) * height;
    const qsizetype chromaAt = static_cast<qsizetype>(y / 2) * chromaWidth + x / 2;
    const qsizetype at = static_cast<qsizetype>(y) * width + x;
    return {static_cast<uint8_t>(frame[at]), static_cast<uint8_t>(frame[luma + chromaAt]),
            static_cast<uint8_t>(frame[luma + chroma + chromaAt]), static_cast<uint8_t>(frame[luma + 2 * chroma + at])};
}

// Runs FFmpeg on `arguments` (after "-nostdin -v error -y") and answers whether it ended with 0.
::testing::AssertionResult ranFfmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        return ::testing::AssertionFailure() << ffmpeg.readAllStandardError().toStdString();
    }
    return ::testing::AssertionSuccess();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(OverlayFrame, DrawsEachBoxAtItsPlaceInTheRegionAsYuva420p) {
    RecordingMapPainters maps;
    // The region starts at (100, 50); the map box at (110, 60) sized 20 x 10. An unknown id is skipped.
    const OverlayRegion region{100, 50, 40, 30};
    const std::vector<CompositeOverlayLayout> layouts{layoutOf("noSuchOverlay", 100, 50, 40, 30),
                                                      layoutOf("map", 110, 60, 20, 10)};
    const QByteArray bytes =
        awaitFuture(renderCompositeOverlayFrame(nullptr, std::make_shared<AviationOverlaySettings>(), layouts,
                                                "project", region, nullptr, nullptr, {nullptr, &maps}));
    ASSERT_EQ(bytes.size(), overlayFrameByteCount(region));
    // Half-transparent white: white's own luma and no colour, half the alpha.
    EXPECT_EQ(yuvaAt(bytes, 40, 30, 15, 15), (std::array<int, 4>{235, 128, 128, 128}));
    EXPECT_EQ(yuvaAt(bytes, 40, 30, 9, 9)[3], 0);
    EXPECT_EQ(yuvaAt(bytes, 40, 30, 30, 15)[3], 0);
    // No provider: the map draws without a basemap and no lease is asked for.
    ASSERT_EQ(maps.basemaps().size(), 1u);
    EXPECT_EQ(maps.basemaps()[0], nullptr);

    // Without a map painter factory the map is skipped like any unknown id.
    const QByteArray empty =
        awaitFuture(renderCompositeOverlayFrame(nullptr, nullptr, layouts, "project", region, nullptr, nullptr, {}));
    ASSERT_EQ(empty.size(), overlayFrameByteCount(region));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {15, 15}, {39, 29}}) {
        EXPECT_EQ(yuvaAt(empty, 40, 30, x, y)[3], 0);
    }
}

TEST(OverlayFrame, HalfWhiteOverBlackThroughTheRealFfmpegIsHalfGrey) {
    TempFolder folder;
    RecordingMapPainters maps;
    const OverlayRegion region{0, 0, 64, 32};
    const QByteArray bytes = awaitFuture(renderCompositeOverlayFrame(
        nullptr, nullptr, {layoutOf("map", 0, 0, 64, 32)}, "project", region, nullptr, nullptr, {nullptr, &maps}));
    writeAll(folder.file("overlay.yuva"), bytes);
    // As the exports pipe it: raw frames over the picture, encoded as 4:2:0.
    ASSERT_TRUE(ranFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           "color=black:size=64x32:rate=1",
                           "-f",
                           "rawvideo",
                           "-pix_fmt",
                           kOverlayFramePixelFormat,
                           "-video_size",
                           "64x32",
                           "-i",
                           folder.file("overlay.yuva"),
                           "-filter_complex",
                           "[0:v][1:v]overlay=0:0:format=yuv420,format=yuv420p",
                           "-frames:v",
                           "1",
                           "-pix_fmt",
                           "rgb24",
                           "-f",
                           "rawvideo",
                           folder.file("out.rgb")}));
    const QByteArray picture = readAll(folder.file("out.rgb"));
    ASSERT_EQ(picture.size(), 64 * 32 * 3);
    // Premultiplied colour taken as straight would give 65.
    EXPECT_NEAR(static_cast<uint8_t>(picture[(16 * 64 + 32) * 3]), 128, 3);
}

// The frames are converted here rather than by FFmpeg, so they must come out as FFmpeg would
// convert the same straight colour: stripes of opaque colours, and a half-transparent one.
TEST(OverlayFrame, ConvertsColoursAsTheRealFfmpegDoes) {
    TempFolder folder;
    constexpr int kWidth = 32;
    constexpr int kStripe = 16;
    const std::vector<QColor> colours{
        Qt::white,          Qt::black, Qt::red, Qt::green, Qt::blue, QColor(200, 120, 40), QColor(30, 160, 210),
        QColor(250, 250, 0)};
    const int height = static_cast<int>(colours.size()) * kStripe;
    QByteArray straight;
    for (const QColor& colour : colours) {
        for (int i = 0; i < kWidth * kStripe; ++i) {
            straight.append(static_cast<char>(colour.red()));
            straight.append(static_cast<char>(colour.green()));
            straight.append(static_cast<char>(colour.blue()));
            straight.append(static_cast<char>(255));
        }
    }
    writeAll(folder.file("in.rgba"), straight);
    ASSERT_TRUE(ranFfmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-video_size",
                           QStringLiteral("%1x%2").arg(kWidth).arg(height), "-i", folder.file("in.rgba"), "-pix_fmt",
                           "yuva420p", "-f", "rawvideo", folder.file("theirs.yuva")}));
    const QByteArray theirs = readAll(folder.file("theirs.yuva"));
    // Opaque, so premultiplied and straight are the same bytes.
    const QByteArray ours = yuvaFromPremultipliedRgba(reinterpret_cast<const unsigned char*>(straight.constData()),
                                                      kWidth * 4, kWidth, height);
    ASSERT_EQ(ours.size(), theirs.size());
    for (int stripe = 0; stripe < static_cast<int>(colours.size()); ++stripe) {
        SCOPED_TRACE(colours[stripe].name().toStdString());
        // Amid the stripe, where FFmpeg's chroma filter does not reach into the next one.
        const std::array<int, 4> mine = yuvaAt(ours, kWidth, height, 8, stripe * kStripe + kStripe / 2);
        const std::array<int, 4> reference = yuvaAt(theirs, kWidth, height, 8, stripe * kStripe + kStripe / 2);
        for (int plane = 0; plane < 4; ++plane) {
            EXPECT_NEAR(mine[plane], reference[plane], 2) << "plane " << plane;
        }
    }

    // Half-transparent orange, premultiplied: the straight colour's samples, half the alpha. A
    // 2 x 2 block with one opaque red pixel and three transparent ones is red, not darkened.
    const std::array<unsigned char, 16> block{100, 60, 20, 128, 100, 60, 20, 128, 100, 60, 20, 128, 100, 60, 20, 128};
    const std::array<int, 4> orange = yuvaAt(yuvaFromPremultipliedRgba(block.data(), 8, 2, 2), 2, 2, 0, 0);
    const std::array<int, 4> opaqueOrange = yuvaAt(
        yuvaFromPremultipliedRgba(
            std::array<unsigned char, 16>{199, 119, 40, 255, 199, 119, 40, 255, 199, 119, 40, 255, 199, 119, 40, 255}
                .data(),
            8, 2, 2),
        2, 2, 0, 0);
    EXPECT_NEAR(orange[0], opaqueOrange[0], 1);
    EXPECT_NEAR(orange[1], opaqueOrange[1], 1);
    EXPECT_NEAR(orange[2], opaqueOrange[2], 1);
    EXPECT_EQ(orange[3], 128);
    const std::array<unsigned char, 16> redCorner{255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::array<int, 4> red = yuvaAt(yuvaFromPremultipliedRgba(redCorner.data(), 8, 2, 2), 2, 2, 0, 0);
    EXPECT_EQ(red, (std::array<int, 4>{82, 90, 240, 255}));
}

// A frame mostly transparent, with inked pixels at every place a run of transparent pixels can
// start or end (odd width and height, ink half and fully opaque): each pixel and each 2 x 2 block
// comes out as it does when its two columns are converted on their own, too narrow for any run.
TEST(OverlayFrame, TransparentRunsConvertAsEachPixelOnItsOwn) {
    const int width = 53;
    const int height = 13;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((x * 7 + y * 3) % 19 != 0 && !(x == 30 && y > 6)) {
                continue;
            }
            unsigned char* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            const unsigned char alpha = (x + y) % 2 == 0 ? 255 : 128;
            pixel[0] = static_cast<unsigned char>((x * 37) % (alpha + 1));
            pixel[1] = static_cast<unsigned char>((y * 53) % (alpha + 1));
            pixel[2] = static_cast<unsigned char>((x * y) % (alpha + 1));
            pixel[3] = alpha;
        }
    }
    const QByteArray whole = yuvaFromPremultipliedRgba(pixels.data(), width * 4, width, height);
    ASSERT_EQ(whole.size(), overlayFrameByteCount(width, height));
    for (int column = 0; column < width; column += 2) {
        const int stripWidth = std::min(2, width - column);
        const QByteArray strip =
            yuvaFromPremultipliedRgba(pixels.data() + static_cast<size_t>(column) * 4, width * 4, stripWidth, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < stripWidth; ++x) {
                EXPECT_EQ(yuvaAt(whole, width, height, column + x, y), yuvaAt(strip, stripWidth, height, x, y))
                    << "pixel " << column + x << ", " << y;
            }
        }
    }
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
            EXPECT_EQ(awaitFuture(frame).size(), overlayFrameByteCount(40, 20));
        }
        // Given back on the UI thread, where the provider keeps its counts.
        EXPECT_TRUE(orvelle::testing::waitUntil([&] { return provider.released == 2; }, 5000));
        EXPECT_EQ(provider.releasedOffUiThread, 0);
        EXPECT_EQ(provider.projectIds, (std::vector<QString>{"project-7", "project-7"}));
        // Boxes under 64 pixels ask as 64-pixel boxes (30 x 20 and 10 x 10 frame the one point
        // alike), at tile scale 2.
        EXPECT_EQ(provider.requests[0], provider.requests[1]);
        EXPECT_EQ(provider.requests[0].zoom, 19);
        EXPECT_EQ(provider.requests[0].scale, 2);
    }
    // The basemaps reached the map painters of the drawn frame (each frame makes its painters
    // before it is drawn, the failing one too).
    ASSERT_EQ(maps.basemaps().size(), 4u);
    EXPECT_NE(maps.basemaps()[0], nullptr);
    EXPECT_NE(maps.basemaps()[0], maps.basemaps()[1]);

    // A map without any track points takes no lease.
    CountingProvider provider;
    EXPECT_EQ(
        awaitFuture(renderCompositeOverlayFrame(nullptr, nullptr, {layoutOf("map", 0, 0, 10, 10)}, "p",
                                                OverlayRegion{0, 0, 10, 10}, nullptr, nullptr, {&provider, &maps}))
            .size(),
        overlayFrameByteCount(10, 10));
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
