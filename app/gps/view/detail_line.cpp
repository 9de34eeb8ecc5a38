/*
 * Builds a label and value row from two child labels, which also hold the texts that the getters
 * hand back.
 */
#include "gps/view/detail_line.h"

#include <QHBoxLayout>

#include "theme/view/elided_text_label.h"

namespace orvelle {

DetailLine::DetailLine(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new ElidedTextLabel(label, 1, this)), value_(new ElidedTextLabel(value, 0, this)) {
    setObjectName(QStringLiteral("detailLine"));
    label_->setObjectName(QStringLiteral("detailLabel"));
    label_->setFixedWidth(kLabelWidthPx);
    label_->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    // Stretch 0 against 1 gives the value the width beyond the fixed label column, and top
    // alignment keeps the label level with the first line of a wrapped value.
    layout->addWidget(label_, 0, Qt::AlignTop);
    layout->addWidget(value_, 1, Qt::AlignTop);
}

QString DetailLine::label() const {
    return label_->fullText();
}

QString DetailLine::value() const {
    return value_->fullText();
}

}  // namespace orvelle
