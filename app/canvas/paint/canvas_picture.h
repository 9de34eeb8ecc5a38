#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QPicture>
#include <QRectF>
#include <QTransform>

#include "canvas/paint/canvas.h"

namespace orvelle {

// Drawing recorded once and replayed many times, at any transform and on any thread (a gauge's
// static dial, say). Immutable once recorded; hold it as CanvasPicture::Ptr.
//
// Replay under a transform that is only scale and translation goes through a raster of the cull
// rectangle made once per device scale and sub-pixel offset (a few kept, most recent first), so a
// large dial is not rasterised again every frame. Rasters are bounded; past the bound, and under
// rotation or shear, the recording is replayed directly. Rasters are made in keptImageFormatFor the
// painter they are drawn by.
class CanvasPicture {
public:
    using Ptr = std::shared_ptr<const CanvasPicture>;

    struct Op {
        enum class Kind { draw, beginLayer, endLayer };
        Kind kind = Kind::draw;
        QByteArray picture;    // draw: a recorded QPicture
        QTransform transform;  // beginLayer: the transform in picture space when it was opened
        std::optional<QRectF> bounds;
        LayerPaint paint;
    };

    CanvasPicture(const QRectF& cullRect, std::vector<Op> ops);

    const QRectF& cullRect() const { return cullRect_; }
    const std::vector<Op>& ops() const { return ops_; }

    // Replays the recording on the canvas as it is now (no raster).
    void playback(Canvas& canvas) const;
    // Draws the picture: through a cached raster when the transform allows, else by replay.
    void draw(Canvas& canvas) const;

    // The most pixels one cached raster may hold.
    static constexpr qint64 kMaxRasterPixels = 4096LL * 4096LL;
    static constexpr size_t kMaxRasters = 4;

private:
    struct Raster {
        double scaleX = 0.0;
        double scaleY = 0.0;
        double offsetX = 0.0;  // sub-pixel position of the cull rectangle's left edge
        double offsetY = 0.0;
        QImage image;
    };
    QImage rasterFor(double scaleX, double scaleY, double offsetX, double offsetY, const QSize& size,
                     QImage::Format format) const;

    QRectF cullRect_;
    std::vector<Op> ops_;
    mutable std::mutex rasterMutex_;       // guards rasters_
    mutable std::vector<Raster> rasters_;  // most recently used first
};

// A canvas that records instead of drawing. Draw on painter() and use save/saveLayer/restore as on
// any canvas; finish() gives the picture. Drawing is clipped to the cull rectangle.
class RecordingCanvas : public Canvas {
public:
    explicit RecordingCanvas(const QRectF& cullRect);
    ~RecordingCanvas() override;

    void save() override;
    void saveLayer(const std::optional<QRectF>& bounds, const LayerPaint& paint) override;
    void restore() override;
    int saveCount() const override;

    // Closes everything still open and hands over the recording; the canvas is spent afterwards.
    CanvasPicture::Ptr finish();

private:
    struct State {
        QTransform transform;
        bool clipping = false;
        QPainterPath clip;  // in picture coordinates
        QPen pen;
        QBrush brush;
        QFont font;
        double opacity = 1.0;
        QPainter::RenderHints hints;
        QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    };
    struct Saved {
        bool layer = false;
        int chunk = 0;  // the chunk that was open when it was saved
        State state;
    };

    State capture() const;
    void closeChunk();
    void openChunk(const State& state);

    QRectF cullRect_;
    std::vector<CanvasPicture::Op> ops_;
    std::vector<Saved> saved_;
    std::unique_ptr<QPicture> chunkPicture_;
    std::unique_ptr<QPainter> chunkPainter_;
    int chunk_ = 0;
    bool finished_ = false;
};

// Records a picture of `cullRect` by calling draw on a recording canvas.
CanvasPicture::Ptr recordPicture(const QRectF& cullRect, const std::function<void(Canvas&)>& draw);

}  // namespace orvelle
