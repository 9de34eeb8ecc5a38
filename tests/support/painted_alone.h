#pragma once

#include <QImage>
#include <QWidget>

namespace orvelle::testing {

// What a paint of `widget` puts down, on a clear picture of its size: no window background under
// it, so a widget that leaves pixels untouched shows them clear.
inline QImage paintedAlone(QWidget& widget) {
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    widget.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    return picture;
}

}  // namespace orvelle::testing
