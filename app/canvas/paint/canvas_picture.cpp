/*
 * Turns drawing into a list of operations that any canvas can replay, with a small raster cache in
 * front of the replay. While recording, painter commands go into a QPicture chunk; opening or
 * closing a layer ends that chunk, adds a layer operation and starts another chunk with the
 * painter state carried over. finish() closes what is still open and moves the list into the
 * picture. Drawing the picture copies a cached raster to a whole device pixel or replays the list,
 * and only the cache, behind its mutex, changes after recording.
 */
#include "canvas/paint/canvas_picture.h"

#include <cmath>

#include <QBuffer>

#include "canvas/paint/device_pixel_image.h"

namespace orvelle {
namespace {

// TxScale also covers negative factors (a half turn is -1 on both axes), so the signs are checked
// too: a cached raster is placed upright, not mirrored.
bool scaleAndTranslateOnly(const QTransform& t) {
    return t.type() <= QTransform::TxScale && t.m11() > 0.0 && t.m22() > 0.0;
}

QPicture pictureFrom(const QByteArray& data) {
    QPicture picture;
    picture.setData(data.constData(), static_cast<uint>(data.size()));
    return picture;
}

}  // namespace

CanvasPicture::CanvasPicture(const QRectF& cullRect, std::vector<Op> ops) : cullRect_(cullRect), ops_(std::move(ops)) {}

// Needs balanced operations: each beginLayer adds two saves, one for the transform and one for the
// layer, and its endLayer takes off both in reverse order.
void CanvasPicture::playback(Canvas& canvas) const {
    for (const Op& op : ops_) {
        switch (op.kind) {
            case Op::Kind::draw: {
                // A QPicture replays from a buffer it seeks in, so every replay gets its own copy.
                const QPicture picture = pictureFrom(op.picture);
                canvas.painter().drawPicture(QPointF(0.0, 0.0), picture);
                break;
            }
            case Op::Kind::beginLayer: {
                canvas.save();
                QPainter& parent = canvas.painter();
                const QTransform base = parent.worldTransform();
                parent.setWorldTransform(op.transform * base);
                canvas.saveLayer(op.bounds, op.paint);
                // The recorded drawing inside the layer sets its own transforms again from picture
                // space, so the layer painter goes back to the picture's base mapping.
                bool invertible = false;
                const QTransform undo = op.transform.inverted(&invertible);
                QPainter& inner = canvas.painter();
                // With a recorded scale of 2 and a base shift of 10 the layer maps x to 2x + 10;
                // the inverse in front makes that x + 10, the base alone. Without an inverse there
                // is no way back to the base, so the drawing collapses to a point.
                inner.setWorldTransform(invertible ? undo * inner.worldTransform() : QTransform::fromScale(0.0, 0.0));
                break;
            }
            case Op::Kind::endLayer:
                canvas.restore();
                canvas.restore();
                break;
        }
    }
}

void CanvasPicture::draw(Canvas& canvas) const {
    QPainter& painter = canvas.painter();
    const QTransform device = painter.deviceTransform();
    if (cullRect_.isEmpty() || !std::isfinite(device.m11()) || !std::isfinite(device.dx()) ||
        !std::isfinite(device.m22()) || !std::isfinite(device.dy()) || !std::isfinite(device.m12()) ||
        !std::isfinite(device.m21())) {
        return;
    }
    const QRectF mapped = device.mapRect(cullRect_);
    QPaintDevice* target = painter.device();
    const double pixelRatio = target->devicePixelRatio();
    QRectF deviceClip(0.0, 0.0, target->width() * pixelRatio, target->height() * pixelRatio);
    if (painter.hasClipping()) {
        deviceClip &= device.mapRect(painter.clipBoundingRect());
    }
    if (!mapped.intersects(deviceClip)) {
        return;
    }
    if (!scaleAndTranslateOnly(device)) {
        playback(canvas);
        return;
    }
    // A left edge at 10.25 and a width of 20.5 give pixel 10, offset 0.25 and a raster ceil(20.75)
    // = 21 wide. floor keeps the offset from going negative left of zero.
    const double left = std::floor(mapped.left());
    const double top = std::floor(mapped.top());
    const double offsetX = mapped.left() - left;
    const double offsetY = mapped.top() - top;
    const QSize size(static_cast<int>(std::ceil(offsetX + mapped.width())),
                     static_cast<int>(std::ceil(offsetY + mapped.height())));
    // Multiplied in 64 bits, because the product of two large int sides could overflow before it
    // is compared.
    if (size.isEmpty() || static_cast<qint64>(size.width()) * size.height() > kMaxRasterPixels) {
        playback(canvas);
        return;
    }
    const QImage raster = rasterFor(device.m11(), device.m22(), offsetX, offsetY, size, keptImageFormatFor(painter));
    drawImageAtDevicePixel(painter, QPoint(static_cast<int>(left), static_cast<int>(top)), raster);
}

// The size is not compared, since the cull rectangle, scale and offset fix it. Keys must match
// exactly, so a scale or sub-pixel position that changes every frame makes a new raster each time
// and pushes older ones out.
QImage CanvasPicture::rasterFor(double scaleX, double scaleY, double offsetX, double offsetY, const QSize& size,
                                QImage::Format format) const {
    {
        std::lock_guard lock(rasterMutex_);
        for (size_t i = 0; i < rasters_.size(); ++i) {
            const Raster& raster = rasters_[i];
            if (raster.scaleX == scaleX && raster.scaleY == scaleY && raster.offsetX == offsetX &&
                raster.offsetY == offsetY && raster.image.format() == format) {
                // From here on raster names a slot that has been emptied and moved, so it must not
                // be read again.
                Raster hit = std::move(rasters_[i]);
                rasters_.erase(rasters_.begin() + static_cast<std::ptrdiff_t>(i));
                rasters_.insert(rasters_.begin(), hit);
                return rasters_.front().image;
            }
        }
    }
    // Rasterised outside the lock: two threads may both make one, and the later simply wins.
    QImage image = makeCanvasImage(size.width(), size.height());
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        // Puts the cull rectangle's corner at the offset: left 10, scale 2 and offset 0.25 send x
        // = 10 to 20 + 0.25 - 20 = 0.25.
        painter.setWorldTransform(QTransform(scaleX, 0.0, 0.0, scaleY, offsetX - cullRect_.left() * scaleX,
                                             offsetY - cullRect_.top() * scaleY));
        Canvas canvas(painter);
        playback(canvas);
    }
    // Drawn in the canvas format, as every raster before, and only then put in the target's order:
    // the raster engine rounds a few edge pixels differently when it blends in another format.
    if (image.format() != format) {
        image.convertTo(format);
    }
    std::lock_guard lock(rasterMutex_);
    rasters_.insert(rasters_.begin(), Raster{scaleX, scaleY, offsetX, offsetY, image});
    if (rasters_.size() > kMaxRasters) {
        rasters_.resize(kMaxRasters);
    }
    return image;
}

RecordingCanvas::RecordingCanvas(const QRectF& cullRect) : cullRect_(cullRect) {
    State initial;
    initial.clipping = true;
    initial.clip.addRect(cullRect);
    initial.hints = QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
    openChunk(initial);
}

RecordingCanvas::~RecordingCanvas() {
    if (chunkPainter_) {
        chunkPainter_->end();
    }
}

RecordingCanvas::State RecordingCanvas::capture() const {
    const QPainter& painter = *chunkPainter_;
    State state;
    state.transform = painter.worldTransform();
    state.clipping = painter.hasClipping();
    if (state.clipping) {
        // clipPath() answers in the current logical coordinates, so a clip from 0 to 10 under a
        // shift of 5 is kept as 5 to 15 in picture space.
        state.clip = painter.worldTransform().map(painter.clipPath());
    }
    state.pen = painter.pen();
    state.brush = painter.brush();
    state.font = painter.font();
    state.opacity = painter.opacity();
    state.hints = painter.renderHints();
    state.composition = painter.compositionMode();
    return state;
}

void RecordingCanvas::closeChunk() {
    // Saves still open in this chunk are closed inside it, so every recorded QPicture is balanced;
    // their states live on in saved_ and are set again in the next chunk when restored.
    for (const Saved& saved : saved_) {
        // Layer entries never called save() on the painter, and saves from older chunks were
        // undone when those chunks closed; restoring for either would unbalance this one.
        if (!saved.layer && saved.chunk == chunk_) {
            chunkPainter_->restore();
        }
    }
    chunkPainter_->end();
    chunkPainter_.reset();
    CanvasPicture::Op op;
    op.kind = CanvasPicture::Op::Kind::draw;
    op.picture = QByteArray(chunkPicture_->data(), static_cast<qsizetype>(chunkPicture_->size()));
    ops_.push_back(std::move(op));
    chunkPicture_.reset();
}

void RecordingCanvas::openChunk(const State& state) {
    chunkPicture_ = std::make_unique<QPicture>();
    chunkPainter_ = std::make_unique<QPainter>(chunkPicture_.get());
    ++chunk_;
    QPainter& painter = *chunkPainter_;
    painter.setRenderHints(state.hints);
    painter.setPen(state.pen);
    painter.setBrush(state.brush);
    painter.setFont(state.font);
    painter.setOpacity(state.opacity);
    painter.setCompositionMode(state.composition);
    if (state.clipping) {
        // Intersected, never replaced, so a replay stays inside the clip of whoever replays it.
        painter.setClipPath(state.clip, Qt::IntersectClip);
    }
    // Set after the clip, whose path is in picture space and needs the painter's transform still
    // at identity.
    painter.setWorldTransform(state.transform);
    // Each chunk has a painter of its own, so a QPainter reference taken before a chunk change is
    // dead afterwards.
    setRootPainter(painter);
}

void RecordingCanvas::save() {
    if (finished_) {
        return;
    }
    saved_.push_back(Saved{false, chunk_, capture()});
    chunkPainter_->save();
}

void RecordingCanvas::saveLayer(const std::optional<QRectF>& bounds, const LayerPaint& paint) {
    if (finished_) {
        return;
    }
    // Read before closeChunk(), which destroys the painter; the chunk inside the layer then starts
    // from this same state.
    const State state = capture();
    saved_.push_back(Saved{true, chunk_, state});
    closeChunk();
    CanvasPicture::Op op;
    op.kind = CanvasPicture::Op::Kind::beginLayer;
    op.transform = state.transform;
    op.bounds = bounds;
    op.paint = paint;
    ops_.push_back(std::move(op));
    openChunk(state);
}

// Only a save made in the current chunk can use the painter's own stack. Take save() in chunk 1,
// then a layer: its content is chunk 2, closing it opens chunk 3, and the outer restore finds 1
// instead of 3, so chunk 4 starts from the saved state.
void RecordingCanvas::restore() {
    if (finished_ || saved_.empty()) {
        return;
    }
    const Saved saved = std::move(saved_.back());
    saved_.pop_back();
    if (saved.layer) {
        closeChunk();
        CanvasPicture::Op op;
        op.kind = CanvasPicture::Op::Kind::endLayer;
        ops_.push_back(std::move(op));
        openChunk(saved.state);
        return;
    }
    if (saved.chunk == chunk_) {
        chunkPainter_->restore();
        return;
    }
    // A layer opened and closed since the save: its painter state lives in an earlier chunk.
    closeChunk();
    openChunk(saved.state);
}

int RecordingCanvas::saveCount() const {
    return static_cast<int>(saved_.size());
}

CanvasPicture::Ptr RecordingCanvas::finish() {
    if (finished_) {
        return std::make_shared<const CanvasPicture>(cullRect_, std::vector<CanvasPicture::Op>{});
    }
    // Each restore() removes one entry. finished_ may only be set after this loop, because
    // restore() does nothing once it is true and the loop would not end.
    while (!saved_.empty()) {
        restore();
    }
    closeChunk();
    finished_ = true;
    return std::make_shared<const CanvasPicture>(cullRect_, std::move(ops_));
}

CanvasPicture::Ptr recordPicture(const QRectF& cullRect, const std::function<void(Canvas&)>& draw) {
    RecordingCanvas canvas(cullRect);
    draw(canvas);
    return canvas.finish();
}

}  // namespace orvelle
