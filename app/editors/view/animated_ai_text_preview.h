#pragma once

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include "text/model/text_overlay_data.h"

namespace orvelle {

// A tile that loops a whole text overlay (entrance, 2 s hold, exit) through the text overlay
// painter, with the text fitted to the tile. The fit is computed when the tile is laid out or gets
// new data; a tick of the loop only paints.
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
    // The tile's rounded gradient ground at a size in device pixels, kept until the size changes.
    const QImage& ground(const QSize& pixels, double devicePixelRatio) const;

    TextOverlayData::Ptr data_;
    TextOverlayData::Ptr fitted_;
    double referenceHeight_ = 0.0;
    QVariantAnimation loop_;
    mutable QImage ground_;
};

}  // namespace orvelle
