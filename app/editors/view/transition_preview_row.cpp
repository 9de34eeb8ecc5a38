/*
 * Places a preview tile beside its label and turns the pointer entering or leaving the row into
 * the tile's animate flag.
 */
#include "editors/view/transition_preview_row.h"

#include <QEnterEvent>
#include <QHBoxLayout>

#include "editors/view/transition_preview.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

TransitionPreviewRow::TransitionPreviewRow(TimelineTransitionKind kind, const QString& label, QWidget* parent)
    : QWidget(parent),
      tile_(new TransitionPreview(kind, false, kTileWidth, kTileHeight, this)),
      label_(new ElidedTextLabel(label, 1, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);
    row->addWidget(tile_, 0, Qt::AlignVCenter);
    // Stretch 1 against the tile's 0 gives the label all the width left over.
    row->addWidget(label_, 1, Qt::AlignVCenter);
}

// The row stays entered while the pointer moves between its children, so the tile also runs over
// the label.
void TransitionPreviewRow::enterEvent(QEnterEvent* event) {
    tile_->setAnimate(true);
    QWidget::enterEvent(event);
}

void TransitionPreviewRow::leaveEvent(QEvent* event) {
    tile_->setAnimate(false);
    QWidget::leaveEvent(event);
}

}  // namespace orvelle
