#include "export/paint/composite_overlay_frame.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "canvas/paint/canvas.h"
#include "export/model/overlay_frame_pixels.h"
#include "overlays/paint/overlay_painter_dispatch.h"
#include "util/model/future_outcome.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

namespace {

constexpr std::string_view kMapOverlayId = "map";

// One call of renderCompositeOverlayFrame: its inputs, the leases taken so far and its promise.
// Touched by one thread at a time: the UI thread while leasing, then the drawing worker (which
// hands the lease releases back to the UI thread).
struct OverlayFrameJob {
    TelemetryAltitudePoints altitudePoints;
    AviationOverlaySettings::Ptr settings;
    std::vector<CompositeOverlayLayout> layouts;
    QString projectId;
    OverlayRegion region;
    TelemetrySnapshot::Ptr snapshot;
    TelemetryTrackPoints trackPoints;
    CompositeOverlayServices services;
    std::vector<MapBasemapPtr> basemaps;
    std::vector<std::function<void()>> releases;
    QPromise<QByteArray> promise;

    // Each release callback runs once, however the call ends, and on the UI thread like the
    // leasing: a basemap provider keeps its lease counts there. From the drawing worker the
    // releases are handed back to it.
    void releaseLeases() {
        auto taken = std::make_shared<std::vector<std::function<void()>>>();
        taken->swap(releases);
        if (taken->empty()) {
            return;
        }
        const auto runAll = [taken] {
            for (const auto& release : *taken) {
                if (release) {
                    release();
                }
            }
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || QThread::currentThread() == app->thread()) {
            runAll();
        } else {
            QMetaObject::invokeMethod(app, runAll, Qt::QueuedConnection);
        }
    }

    void fail(std::exception_ptr failure) {
        releaseLeases();
        promise.setException(std::move(failure));
        promise.finish();
    }
};

// The frame of an image paintOverlayImageInto drew, into overlayFrameByteCount bytes at `frame`.
void yuvaFromOverlayImage(const QImage& image, unsigned char* frame) {
    yuvaFromPremultipliedArgb32Into(reinterpret_cast<const uint32_t*>(image.constBits()), image.bytesPerLine(),
                                    image.width(), image.height(), frame);
}

// Frame buffers a worker keeps: the frames it may have in flight, one the encoder is writing, one
// the export remembers as its last and one in FFmpeg's pipe (handed over by reference, held there
// until FFmpeg has read it).
constexpr std::size_t kKeptFrameBuffers = kOverlayFramesPerWorker + 3;

using KeptFrame = OverlayFrameWorkers::Canvas::KeptFrame;

// A buffer of `size` bytes in `kept` that nobody else holds (its contents are to be overwritten):
// a kept one the encoder has let go of, else a new one kept in place of the oldest.
KeptFrame& frameBufferIn(std::vector<KeptFrame>& kept, qsizetype size) {
    for (KeptFrame& buffer : kept) {
        if (buffer.bytes.size() == size && buffer.bytes.isDetached()) {
            // The holder let go with a release (its count's decrement); what it read before that
            // happens before this worker writes the buffer again.
            std::atomic_thread_fence(std::memory_order_acquire);
            return buffer;
        }
    }
    std::erase_if(kept, [size](const KeptFrame& buffer) { return buffer.bytes.size() != size; });
    if (kept.size() >= kKeptFrameBuffers) {
        // Still held elsewhere: letting it go here leaves it to its holder. The one filled longest
        // ago, so the last frame's stays for the next frame's unchanged tiles.
        kept.erase(std::min_element(kept.begin(), kept.end(),
                                    [](const KeptFrame& a, const KeptFrame& b) { return a.fill < b.fill; }));
    }
    // Its bytes are not known: the first frame in it writes every one.
    kept.push_back({QByteArray(size, Qt::Uninitialized), {}});
    return kept.back();
}

// The worker's last picture and the buffer converted from it, for a frame drawn in `image` into
// `target` (none when that buffer is gone or the picture's size is not the frame's). The earlier
// buffer is one the worker keeps and fills only itself, so nothing writes it meanwhile. The
// picture is the worker's next canvas, so the conversion clears it as it compares it.
std::optional<OverlayEarlierPicture> earlierPictureOf(OverlayFrameWorkers::Canvas& canvas, const QImage& image,
                                                      const KeptFrame& target) {
    if (canvas.earlier.size() != image.size() || canvas.earlier.format() != image.format() ||
        canvas.earlier.bytesPerLine() != image.bytesPerLine()) {
        return std::nullopt;
    }
    for (const KeptFrame& buffer : canvas.frames) {
        if (buffer.fill == canvas.earlierFill && buffer.bytes.size() == target.bytes.size()) {
            // bits(): the picture is this worker's alone, to be written.
            return OverlayEarlierPicture{.pixels = reinterpret_cast<const uint32_t*>(canvas.earlier.bits()),
                                         .stride = canvas.earlier.bytesPerLine(),
                                         .ink = &canvas.earlierInk,
                                         .frame = reinterpret_cast<const unsigned char*>(buffer.bytes.constData()),
                                         .clearCompared = true};
        }
    }
    return std::nullopt;
}

// Draws the job's frame into `image` and answers it, its bytes in a buffer of `kept` (else a new
// one); a frame whose future was cancelled meanwhile (the encoder gave up on it) ends cancelled
// undrawn.
void drawInto(const std::shared_ptr<OverlayFrameJob>& job, QImage& image, OverlayFrameWorkers::Canvas* kept) {
    try {
        if (job->promise.isCanceled()) {
            throw WorkCancelled();
        }
        const OverlayFramePainters painters =
            overlayFramePainters(job->altitudePoints, job->settings, job->layouts, job->snapshot, job->trackPoints,
                                 job->basemaps, job->services.mapPainters);
        paintOverlayImageInto(image, painters, job->layouts, job->region, kept != nullptr ? &kept->imageInk : nullptr);
        const auto size = static_cast<qsizetype>(overlayFrameByteCount(job->region));
        QByteArray bytes;
        if (kept != nullptr) {
            // Filled while only `kept` holds it (no copy), then shared with the encoder. Where the
            // buffer and the picture are both transparent its bytes stay; the picture's ink is
            // noted for the next frame's clearing and is then what the buffer holds.
            KeptFrame& buffer = frameBufferIn(kept->frames, size);
            const std::optional<OverlayEarlierPicture> earlier = earlierPictureOf(*kept, image, buffer);
            kept->runs.fill = kept->fills + 1;
            kept->runs.targetFill = buffer.fill;
            const bool earlierCleared = yuvaFromPremultipliedArgb32Into(
                reinterpret_cast<const uint32_t*>(image.constBits()), image.bytesPerLine(), image.width(),
                image.height(), reinterpret_cast<unsigned char*>(buffer.bytes.data()), buffer.ink, kept->imageInk,
                earlier ? &*earlier : nullptr, &kept->runs);
            if (earlierCleared) {
                // Transparent all over: the next frame has nothing to clear on it.
                std::fill(kept->earlierInk.rows.begin(), kept->earlierInk.rows.end(), uint64_t{0});
            }
            buffer.ink = kept->imageInk;
            buffer.fill = ++kept->fills;
            // This picture is the next frame's earlier one; the earlier one, cleared, its canvas.
            std::swap(kept->image, kept->earlier);
            std::swap(kept->imageInk, kept->earlierInk);
            kept->earlierFill = buffer.fill;
            bytes = buffer.bytes;
        } else {
            bytes = QByteArray(size, Qt::Uninitialized);
            yuvaFromOverlayImage(image, reinterpret_cast<unsigned char*>(bytes.data()));
        }
        job->releaseLeases();
        job->promise.addResult(std::move(bytes));
        job->promise.finish();
    } catch (...) {
        job->fail(std::current_exception());
    }
}

// Hands the drawing to the export's workers, else to the global pool. The job lets go of the
// workers first: the frame's work must never be what keeps them (their end waits for it).
void postDrawing(const std::shared_ptr<OverlayFrameJob>& job) {
    const std::shared_ptr<OverlayFrameWorkers> workers = std::move(job->services.workers);
    job->services.workers.reset();
    if (workers) {
        workers->post({.draw = [job](OverlayFrameWorkers::Canvas& canvas) { drawInto(job, canvas.image, &canvas); },
                       .dropped = [job] { job->fail(std::make_exception_ptr(WorkCancelled())); }});
        return;
    }
    // The promise answers; the pool's own future is not needed.
    static_cast<void>(QtConcurrent::run([job] {
        QImage image;
        drawInto(job, image, nullptr);
    }));
}

// Builds the frame's painters here (the UI thread, where the leases were taken) to ask their
// repaint tests: the last frame again when nothing in it would change. Otherwise the frame is
// painted on a worker by painters made there: a painter may hold fonts, which belong to the
// thread that resolved them.
void drawAndAnswer(const std::shared_ptr<OverlayFrameJob>& job) {
    OverlayFrameMemory* memory = job->services.memory.get();
    QObject* uiThread = QCoreApplication::instance();
    if (memory != nullptr && uiThread != nullptr) {
        OverlayFramePainters painters;
        try {
            painters = overlayFramePainters(job->altitudePoints, job->settings, job->layouts, job->snapshot,
                                            job->trackPoints, job->basemaps, job->services.mapPainters);
        } catch (...) {
            job->fail(std::current_exception());
            return;
        }
        if (memory->repeats(job->region, job->layouts, painters)) {
            job->releaseLeases();
            whenFutureEnds<QByteArray>(memory->lastBytes(), uiThread, [job](QFuture<QByteArray> drawn) {
                settlePromiseFrom(job->promise, std::move(drawn));
            });
            return;
        }
        memory->remember(job->region, job->layouts, std::move(painters), job->promise.future());
    }
    postDrawing(job);
}

// Leases the basemap of the first map layout at or after `from`, then goes on with the next one;
// after the last, draws.
void leaseFrom(const std::shared_ptr<OverlayFrameJob>& job, std::size_t from) {
    for (std::size_t i = from; i < job->layouts.size(); ++i) {
        const CompositeOverlayLayout& layout = job->layouts[i];
        if (layout.overlayId != kMapOverlayId) {
            continue;
        }
        QFuture<std::optional<MapBasemapLease>> lease;
        try {
            lease = leaseExportMapBasemap(job->services.basemaps, job->settings, layout.width, layout.height,
                                          job->projectId, layout.snapshot ? layout.snapshot : job->snapshot,
                                          layout.trackPoints ? layout.trackPoints : job->trackPoints);
        } catch (...) {
            job->fail(std::current_exception());
            return;
        }
        const auto next = [job, i](QFuture<std::optional<MapBasemapLease>> done) {
            try {
                std::optional<MapBasemapLease> taken = takeFutureValue(std::move(done));
                if (taken) {
                    job->releases.push_back(std::move(taken->release));
                    job->basemaps[i] = std::move(taken->basemap);
                }
            } catch (...) {
                job->fail(std::current_exception());
                return;
            }
            leaseFrom(job, i + 1);
        };
        QObject* uiThread = QCoreApplication::instance();
        if (lease.isFinished() || uiThread == nullptr) {
            lease.waitForFinished();
            next(lease);
        } else {
            whenFutureEnds<std::optional<MapBasemapLease>>(lease, uiThread, next);
        }
        return;
    }
    drawAndAnswer(job);
}

}  // namespace

OverlayFramePainters overlayFramePainters(const TelemetryAltitudePoints& altitudePoints,
                                          const AviationOverlaySettings::Ptr& settings,
                                          const std::vector<CompositeOverlayLayout>& layouts,
                                          const TelemetrySnapshot::Ptr& snapshot,
                                          const TelemetryTrackPoints& trackPoints,
                                          const std::vector<MapBasemapPtr>& basemaps,
                                          const MapOverlayPainterFactory* mapPainters) {
    OverlayFramePainters painters;
    painters.reserve(layouts.size());
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const CompositeOverlayLayout& layout = layouts[i];
        OverlayPainterInputs inputs;
        inputs.stopwatchData = layout.stopwatch;
        inputs.stopwatchTimeMs = layout.localTimeMs;
        inputs.textReferenceHeight = layout.videoHeight;
        inputs.textData = layout.text;
        inputs.textTiming = layout.textTiming;
        inputs.trackPoints = layout.trackPoints ? layout.trackPoints : trackPoints;
        inputs.mapBasemap = i < basemaps.size() ? basemaps[i] : nullptr;
        inputs.mapPainters = mapPainters;
        painters.push_back(painterForOverlay(layout.altitudePoints ? layout.altitudePoints : altitudePoints, settings,
                                             layout.overlayId, layout.snapshot ? layout.snapshot : snapshot, inputs));
    }
    return painters;
}

void paintOverlayImageInto(QImage& image, const OverlayFramePainters& painters,
                           const std::vector<CompositeOverlayLayout>& layouts, const OverlayRegion& region,
                           OverlayInkTiles* ink) {
    constexpr int64_t kMaxSide = INT_MAX / 4;
    if (region.width < 1 || region.height < 1 || region.width > kMaxSide || region.height > kMaxSide) {
        throw std::runtime_error(kCompositeOverlayReadFailure);
    }
    const QSize size(static_cast<int>(region.width), static_cast<int>(region.height));
    bool cleared = false;
    if (image.size() != size || image.format() != kOverlayCanvasFormat) {
        image = QImage(size, kOverlayCanvasFormat);
    } else if (ink != nullptr) {
        cleared = clearInkTiles(reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine(), image.width(),
                                image.height(), *ink);
    }
    if (ink != nullptr) {
        ink->forget();
    }
    if (!cleared) {
        image.fill(Qt::transparent);
    }
    if (image.isNull()) {
        throw std::runtime_error(kCompositeOverlayReadFailure);
    }
    {
        QPainter painter(&image);
        Canvas canvas(painter);
        for (std::size_t i = 0; i < layouts.size() && i < painters.size(); ++i) {
            const CanvasPainter* overlay = painters[i].get();
            if (overlay == nullptr) {
                continue;
            }
            const CompositeOverlayLayout& layout = layouts[i];
            canvas.save();
            canvas.painter().translate(layout.left - static_cast<double>(region.x),
                                       layout.top - static_cast<double>(region.y));
            overlay->paint(canvas, QSizeF(layout.width, layout.height));
            canvas.restore();
        }
    }
    if (image.format() != kOverlayCanvasFormat) {
        throw std::runtime_error(kCompositeOverlayReadFailure);
    }
}

QImage paintOverlayImage(const OverlayFramePainters& painters, const std::vector<CompositeOverlayLayout>& layouts,
                         const OverlayRegion& region) {
    QImage image;
    paintOverlayImageInto(image, painters, layouts, region);
    return image;
}

QByteArray paintOverlayFrame(const OverlayFramePainters& painters, const std::vector<CompositeOverlayLayout>& layouts,
                             const OverlayRegion& region) {
    const QImage image = paintOverlayImage(painters, layouts, region);
    QByteArray frame(static_cast<qsizetype>(overlayFrameByteCount(region)), Qt::Uninitialized);
    yuvaFromOverlayImage(image, reinterpret_cast<unsigned char*>(frame.data()));
    return frame;
}

QByteArray drawCompositeOverlayFrame(const TelemetryAltitudePoints& altitudePoints,
                                     const AviationOverlaySettings::Ptr& settings,
                                     const std::vector<CompositeOverlayLayout>& layouts, const OverlayRegion& region,
                                     const TelemetrySnapshot::Ptr& snapshot, const TelemetryTrackPoints& trackPoints,
                                     const std::vector<MapBasemapPtr>& basemaps,
                                     const MapOverlayPainterFactory* mapPainters) {
    return paintOverlayFrame(
        overlayFramePainters(altitudePoints, settings, layouts, snapshot, trackPoints, basemaps, mapPainters), layouts,
        region);
}

bool OverlayFrameMemory::repeats(const OverlayRegion& region, const std::vector<CompositeOverlayLayout>& layouts,
                                 const OverlayFramePainters& painters) const {
    if (!last_ || !(last_->region == region) || last_->boxes.size() != layouts.size() ||
        last_->painters.size() != painters.size()) {
        return false;
    }
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const CompositeOverlayLayout& layout = layouts[i];
        if (last_->boxes[i] != QRectF(layout.left, layout.top, layout.width, layout.height)) {
            return false;
        }
        const CanvasPainter* now = painters[i].get();
        const CanvasPainter* before = last_->painters[i].get();
        if ((now == nullptr) != (before == nullptr)) {
            return false;
        }
        if (now != nullptr && now->needsRepaint(*before)) {
            return false;
        }
    }
    return true;
}

void OverlayFrameMemory::remember(const OverlayRegion& region, const std::vector<CompositeOverlayLayout>& layouts,
                                  OverlayFramePainters painters, QFuture<QByteArray> bytes) {
    auto frame = std::make_shared<Remembered>();
    frame->region = region;
    for (const CompositeOverlayLayout& layout : layouts) {
        frame->boxes.emplace_back(layout.left, layout.top, layout.width, layout.height);
    }
    frame->painters = std::move(painters);
    frame->bytes = std::move(bytes);
    last_ = std::move(frame);
}

QFuture<QByteArray> OverlayFrameMemory::lastBytes() const {
    return last_ ? last_->bytes : QFuture<QByteArray>();
}

QFuture<std::optional<MapBasemapLease>> leaseExportMapBasemap(MapBasemapProvider* provider,
                                                              const AviationOverlaySettings::Ptr& settings,
                                                              double width, double height, const QString& projectId,
                                                              const TelemetrySnapshot::Ptr& snapshot,
                                                              const TelemetryTrackPoints& trackPoints) {
    if (provider == nullptr) {
        return QtFuture::makeReadyFuture(std::optional<MapBasemapLease>());
    }
    const auto request = mapBasemapRequestFor(width, height, kExportMapTileScale,
                                              settings ? settings->mapSettings() : nullptr, snapshot, trackPoints);
    if (!request) {
        return QtFuture::makeReadyFuture(std::optional<MapBasemapLease>());
    }
    return provider->acquire(*request, projectId);
}

QFuture<QByteArray> renderCompositeOverlayFrame(const TelemetryAltitudePoints& altitudePoints,
                                                const AviationOverlaySettings::Ptr& settings,
                                                std::vector<CompositeOverlayLayout> layouts, const QString& projectId,
                                                const OverlayRegion& region, const TelemetrySnapshot::Ptr& snapshot,
                                                const TelemetryTrackPoints& trackPoints,
                                                const CompositeOverlayServices& services) {
    auto job = std::make_shared<OverlayFrameJob>();
    job->altitudePoints = altitudePoints;
    job->settings = settings;
    job->basemaps.resize(layouts.size());
    job->layouts = std::move(layouts);
    job->projectId = projectId;
    job->region = region;
    job->snapshot = snapshot;
    job->trackPoints = trackPoints;
    job->services = services;
    job->promise.start();
    QFuture<QByteArray> future = job->promise.future();
    leaseFrom(job, 0);
    return future;
}

}  // namespace orvelle
