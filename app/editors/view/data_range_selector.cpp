/*
 * Shows a caption with an info icon above two segments and turns a click on a segment into an
 * OverlayDataRange for the callback. The segment index and the enum value are cast into each other
 * in both directions, so the two orders must agree. The owner can replace the value or the
 * callback later, and the presence of a callback decides whether the segments are enabled.
 */
#include "editors/view/data_range_selector.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

QString DataRangeSelector::toolTipText() {
    // A fixed-width table keeps the tooltip at most 260 px wide; Qt wraps the text inside it.
    return QStringLiteral(
        "<table width=\"260\"><tr><td>Choose which GPS data this overlay uses.<br><br>"
        "<b>Overlay span: </b>use this overlay block; connected overlays bridge cut-out gaps between continuous "
        "clips.<br><b>Full recording: </b>use the whole connected recording, including parts before or after this "
        "block.</td></tr></table>");
}

DataRangeSelector::DataRangeSelector(const QString& label, OverlayDataRange value, OnChanged onChanged, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("data-range-selector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* head = new QHBoxLayout();
    head->setSpacing(4);
    auto* caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: bold; color: rgba(255, 255, 255, 173);"));
    info_ = new QLabel(theme::iconText(theme::glyph::infoOutline), this);
    info_->setObjectName(QStringLiteral("data-range-info"));
    info_->setFont(theme::materialIconFont(13));
    info_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 122);"));
    info_->setToolTip(toolTipText());
    head->addWidget(caption);
    head->addWidget(info_);
    head->addStretch(1);
    column->addLayout(head);
    // The order of these captions is part of the logic: the index of a segment is cast straight to
    // OverlayDataRange, so reordering one side alone would report the wrong range.
    segments_ = new SegmentedControl({QStringLiteral("Overlay span"), QStringLiteral("Full recording")}, this);
    segments_->setObjectName(QStringLiteral("data-range-segments"));
    for (int index = 0; index < segments_->count(); ++index) {
        segments_->segment(index)->setStyleSheet(QStringLiteral("font-size: 11px;"));
    }
    column->addWidget(segments_);
    connect(segments_, &SegmentedControl::segmentClicked, this, [this](int index) {
        if (onChanged_) {
            onChanged_(static_cast<OverlayDataRange>(index));
        }
    });
    // onChanged_ is still empty here, so showing the initial value cannot report a change to the
    // owner.
    setValue(value);
    setOnChanged(std::move(onChanged));
}

void DataRangeSelector::setValue(OverlayDataRange value) {
    segments_->setSelectedIndex(static_cast<int>(value));
}

void DataRangeSelector::setOnChanged(OnChanged onChanged) {
    onChanged_ = std::move(onChanged);
    // Tests the member, since the parameter has just been moved from. An empty function converts
    // to false and disables the segments.
    segments_->setEnabled(static_cast<bool>(onChanged_));
}

}  // namespace orvelle
