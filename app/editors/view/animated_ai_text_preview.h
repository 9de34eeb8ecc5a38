#pragma once

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include "text/model/text_clip_timing.h"
#include "text/model/text_overlay_data.h"

namespace orvelle {

// The rounded dark gradient of a text preview tile over `area` (logical px), drawn at `pixels`.
QImage aiTextPreviewGround(QSize pixels, QSizeF area, double devicePixelRatio);
// The fitted text as the painter draws it at `timing` over `area`, at `pixels`, on a clear picture.
QImage aiTextPreviewText(const TextOverlayData::Ptr& fitted, TextClipTiming timing, double referenceHeight, QSizeF area,
                         QSize pixels, double devicePixelRatio);
// The same drawn into `text` (a canvas image of the size wanted), cleared first.
void drawAiTextPreviewText(QImage& text, const TextOverlayData::Ptr& fitted, TextClipTiming timing,
                           double referenceHeight, QSizeF area, double devicePixelRatio);
// `text` (drawn at the ground's size) laid over a copy of `ground`, only where the ground is, so
// the text is clipped to the tile's rounded corners.
QImage aiTextPreviewOnGround(const QImage& ground, const QImage& text, double devicePixelRatio);

// A tile that loops a whole text overlay (entrance, 2 s hold, exit) through the text overlay
// painter, with the text fitted to the tile. The fit is computed when the tile is laid out or gets
// new data; a tick of the loop draws the text into a kept picture and repaints only the pixels
// that changed. The hold is watched through its first loop: when nothing in it changed, later
// holds draw nothing at all.
class AnimatedAiTextPreview : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedAiTextPreview(TextOverlayData::Ptr data, QWidget* parent = nullptr);

    // A new loop length restarts the loop; the same length leaves it running.
    void setData(TextOverlayData::Ptr data);
    // In + out duration (500 ms each without an animated-text definition) + 2000 ms, in ms.
    static int loopLengthMs(const TextOverlayData& data);
    int loopMs() const { return loop_.duration(); }
    const QVariantAnimation& loop() const { return loop_; }
    // The text as fitted to the current size (with any added line break) and its reference height.
    const TextOverlayData::Ptr& fittedData() const { return fitted_; }
    double fittedReferenceHeight() const { return referenceHeight_; }
    // The tile's picture at `loopValue` (0..1) of the loop, at the widget's size.
    QImage renderFrame(double loopValue, double devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fit();
    // A tick: the picture at `loopValue` and a repaint of what changed in it.
    void advance(double loopValue);
    // Draws the text at `loopValue` into the kept picture; the device rectangle that changed.
    QRect drawFrame(double loopValue, double devicePixelRatio);
    // Drops the kept pictures and what was learnt of the hold: the next paint draws afresh.
    void restart();
    bool inHold(double loopValue) const;
    // The tile's rounded gradient ground at a size in device pixels, kept until the size changes.
    const QImage& ground(const QSize& pixels, double devicePixelRatio) const;

    TextOverlayData::Ptr data_;
    TextOverlayData::Ptr fitted_;
    double referenceHeight_ = 0.0;
    QVariantAnimation loop_;
    mutable QImage ground_;
    // The picture shown and the text drawn for it, and the text drawn before (its buffer reused).
    QImage frame_;
    QImage text_;
    QImage spareText_;
    // Whether the hold of this data at this size changes its picture: unknown until one hold has
    // been watched from end to end.
    enum class Hold { unknown, still, moving };
    Hold hold_ = Hold::unknown;
    // The last picture drawn lies in the hold, and the loop values of the hold's first and last
    // pictures drawn this loop.
    bool shownInHold_ = false;
    double holdFirst_ = 0.0;
    double holdLast_ = 0.0;
};

}  // namespace orvelle
