/*
 * Paints a registered texture's newest frame into a widget. The registrar's listener only
 * schedules a repaint; the frame itself is fetched in paintEvent, so several frames arriving
 * before one paint cost a single draw. The setters repaint only when a value really changes.
 */
#include "preview/view/texture_view.h"

#include <QImage>
#include <QPainter>

#include "channels/texture_registrar.h"

namespace orvelle {

void drawTurnedPicture(QPainter& painter, const QImage& image, const QRectF& area, PictureFit fit, int quarterTurns) {
    // The second remainder brings negative turns into 0..3: -1 gives 3.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    const bool sideways = turns % 2 == 1;
    // A 1920x1080 image turned once is fitted as 1080x1920; contained in a 400x400 area it becomes
    // 225x400.
    const QSizeF shown = sideways ? QSizeF(image.height(), image.width()) : QSizeF(image.size());
    const QSizeF fitted =
        shown.scaled(area.size(), fit == PictureFit::contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    painter.save();
    // Within whatever the caller clipped to: a tile drawn into a part of a view (a hover frame in
    // a short clip's box) stays inside that part.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the centre before rotating makes the picture turn about the middle of
    // the area.
    painter.translate(area.center());
    painter.rotate(90.0 * turns);
    // The painter's axes are turned too, so the sides swap back: 225x400 on screen is drawn as
    // 400x225.
    const QSizeF drawn = sideways ? QSizeF(fitted.height(), fitted.width()) : fitted;
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2.0, -drawn.height() / 2.0), drawn), image);
    painter.restore();
}

TextureView::TextureView(channels::TextureRegistrar& textures, QWidget* parent) : QWidget(parent), textures_(textures) {
    setObjectName(QStringLiteral("textureView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TextureView::~TextureView() {
    // The listener captures this widget, so it must be gone before the widget is.
    setTextureId(std::nullopt);
}

void TextureView::setTextureId(std::optional<int64_t> textureId) {
    if (textureId == textureId_) {
        return;
    }
    // The old listener has to be removed while its id is still known.
    if (textureId_) {
        textures_.setFrameAvailableListener(*textureId_, {});
    }
    textureId_ = textureId;
    if (textureId_) {
        textures_.setFrameAvailableListener(*textureId_, [this] { update(); });
    }
    update();
}

void TextureView::setFit(Fit fit) {
    if (fit != fit_) {
        fit_ = fit;
        update();
    }
}

void TextureView::setQuarterTurns(int quarterTurns) {
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns != quarterTurns_) {
        quarterTurns_ = turns;
        update();
    }
}

void TextureView::setBlackBacking(bool black) {
    if (black != blackBacking_) {
        blackBacking_ = black;
        // An opaque widget must paint every pixel itself; without the black fill Qt has to draw
        // what lies behind the margins.
        setAttribute(Qt::WA_OpaquePaintEvent, black);
        update();
    }
}

void TextureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (blackBacking_) {
        painter.fillRect(rect(), Qt::black);
    }
    if (!textureId_) {
        return;
    }
    // The frame stays lent to this paint until `frame` goes out of scope.
    const auto frame = textures_.newestFrame(*textureId_);
    if (!frame || frame->width < 1 || frame->height < 1) {
        return;
    }
    // The image wraps the frame's bytes without copying them, at four bytes a pixel with no row
    // padding, so it must not outlive the frame.
    const QImage image(frame->rgba.data(), frame->width, frame->height, frame->width * 4, QImage::Format_RGBA8888);
    drawTurnedPicture(painter, image, QRectF(rect()), fit_, quarterTurns_);
    ++paintedFrames_;
}

}  // namespace orvelle
