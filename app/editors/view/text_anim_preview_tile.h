#pragma once

#include <functional>

#include <QAbstractButton>
#include <QVariantAnimation>

#include "text/model/text_overlay_data.h"

namespace orvelle {

// The 88 px sample tile of one animation choice: the sample text drawn at 17 px, still at
// `restMs` of its clip while idle, and playing `sweepMs` of it from `sweepStartMs` on, over and
// over, while the pointer is over the tile.
class TextAnimPreviewTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Times {
        double clipDurationMs = 0.0;
        double sweepMs = 0.0;
        double sweepStartMs = 0.0;
        double restMs = 0.0;
    };

    static constexpr int kTileWidth = 88;
    static constexpr int kSampleHeight = 34;

    TextAnimPreviewTile(const QString& caption, TextOverlayData::Ptr sample, Times times, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    // The sample's style follows the clip.
    void setSample(TextOverlayData::Ptr sample);
    bool isHovered() const { return hovered_; }
    const QVariantAnimation& loop() const { return loop_; }
    // The clip time the sample shows now.
    double shownClipMs() const;
    // 0 before 0.12 and 1 after 0.88 of a loop, linear between: the stretch rests at both ends.
    static double sweepEase(double loopValue);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override {}

private:
    QString caption_;
    TextOverlayData::Ptr sample_;
    Times times_;
    bool hovered_ = false;
    QVariantAnimation loop_;
};

}  // namespace orvelle
