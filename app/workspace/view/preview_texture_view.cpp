/*
 * Keeps one listener with the texture registrar and paints from it. Choosing a texture moves the
 * listener from the old id to the new one; a frame it hears of just requests a repaint. paintEvent
 * fetches the newest frame at that moment, so frames that arrive faster than paints are skipped.
 */
#include "workspace/view/preview_texture_view.h"

#include <QImage>
#include <QPainter>

#include "channels/texture_registrar.h"

namespace orvelle {

PreviewTextureView::PreviewTextureView(channels::TextureRegistrar& textures, QWidget* parent)
    : QWidget(parent), textures_(textures) {
    setObjectName(QStringLiteral("previewTextureView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PreviewTextureView::~PreviewTextureView() {
    // The listener captures this, so it has to be taken off before the widget goes.
    setTextureId(std::nullopt);
}

void PreviewTextureView::setTextureId(std::optional<int64_t> textureId) {
    if (textureId == textureId_) {
        return;
    }
    if (textureId_) {
        textures_.setFrameAvailableListener(*textureId_, {});
    }
    textureId_ = textureId;
    if (textureId_) {
        textures_.setFrameAvailableListener(*textureId_, [this] { update(); });
    }
    update();
}

void PreviewTextureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!textureId_) {
        return;
    }
    // The frame stays lent to this paint until `frame` goes out of scope.
    const auto frame = textures_.newestFrame(*textureId_);
    if (!frame || frame->width < 1 || frame->height < 1) {
        return;
    }
    const QImage image(frame->rgba.data(), frame->width, frame->height, frame->width * 4, QImage::Format_RGBA8888);
    // A 1920 by 1080 frame in an 800 by 600 view becomes 800 by 450, placed at y 75.
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

}  // namespace orvelle
