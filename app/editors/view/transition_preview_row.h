#pragma once

#include <QWidget>

#include "timeline/model/timeline_enums.h"

namespace orvelle {

class ElidedTextLabel;
class TransitionPreview;

// A menu row for a transition kind: its 56 × 30 px preview tile, a 10 px gap and the label on
// one line (cut with an ellipsis). The tile animates while the pointer is over the row.
class TransitionPreviewRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileWidth = 56;
    static constexpr int kTileHeight = 30;
    static constexpr int kGap = 10;

    TransitionPreviewRow(TimelineTransitionKind kind, const QString& label, QWidget* parent = nullptr);

    TransitionPreview* tile() const { return tile_; }
    ElidedTextLabel* label() const { return label_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TransitionPreview* tile_;
    ElidedTextLabel* label_;
};

}  // namespace orvelle
