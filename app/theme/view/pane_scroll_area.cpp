/*
 * Sets up an empty scroll area that lets the surface behind it show through.
 */
#include "theme/view/pane_scroll_area.h"

#include <QScrollArea>

#include "theme/paint/studio_theme.h"

namespace orvelle {

QScrollArea* paneScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // The content is resized with the viewport; with the horizontal bar off, anything wider could
    // not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") +
                          theme::slimScrollBarStyleSheet());
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

}  // namespace orvelle
