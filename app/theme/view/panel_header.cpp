/*
 * Lays out a panel's title, its actions and a close button in one row, and paints the rule below
 * them.
 */
#include "theme/view/panel_header.h"

#include <QHBoxLayout>
#include <QPainter>

#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

PanelHeader::PanelHeader(const QString& title, std::function<void()> onClose, std::vector<QWidget*> actions,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("panel-header"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the row's widgets off the rule, which is painted on the last
    // pixel line, y = 47 of 48.
    row->setContentsMargins(14, 0, 8, 1);
    row->setSpacing(4);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: #E2E8F0;"));
    row->addWidget(title_, 1);
    for (QWidget* action : actions) {
        // The header takes ownership of each action, which must not be null.
        action->setParent(this);
        row->addWidget(action);
    }
    close_ = panelIconButton(theme::glyph::close, QStringLiteral("Close"), this, 0xFFCBD5E1);
    close_->setObjectName(QStringLiteral("panel-close"));
    connect(close_, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
        // A header may be given no close action; calling an empty std::function would throw.
        if (onClose) {
            onClose();
        }
    });
    row->addWidget(close_);
}

void PanelHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(255, 255, 255, 15));
}

}  // namespace orvelle
